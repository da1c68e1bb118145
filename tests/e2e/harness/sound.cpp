/*
 * Runs a private PulseAudio server with a null sink and a Unix socket, using the given environment
 * and user, and counts it ready once `pactl info` succeeds. Both queries go through pactl with the
 * same environment and user, so they reach this server.
 */
#include "sound.h"

#include <signal.h>

#include <regex>
#include <string>

#include "wait.h"

namespace tunnix::e2e {

SoundServer::SoundServer(const Env& env, const StartOptions& as) : env_(env), as_(as) {
    server_ = Process({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                       "--load=module-null-sink sink_name=tunnix", "--load=module-native-protocol-unix"},
                      env_, as_);
    ready_ = wait_until([&] { return server_.running() && answers(); }, 20s, 50ms);
}

SoundServer::~SoundServer() {
    // A stopped server acts on SIGTERM only once continued, so SIGCONT comes first; SIGKILL
    // follows after 5 seconds.
    server_.signal(SIGCONT);
    server_.signal(SIGTERM);
    if (!server_.wait_for_exit(5s)) server_.kill_and_reap();
}

void SoundServer::stop_answering() { server_.signal(SIGSTOP); }

bool SoundServer::answers() const {
    const RunResult r = run({"pactl", "info"}, env_, 10s, as_);
    return r.finished && r.exit_code == 0;
}

std::optional<std::map<pid_t, int>> SoundServer::streams() const {
    const RunResult r = run({"pactl", "list", "sink-inputs"}, env_, 10s, as_);
    if (!r.finished || r.exit_code != 0) return std::nullopt;
    std::map<pid_t, int> count;
    // Each stream's properties carry its process id; every match adds one stream for that id.
    static const std::regex pid_line(R"re(application\.process\.id = "(\d+)")re");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), pid_line), end; it != end; ++it)
        ++count[pid_t(std::stol((*it)[1]))];
    return count;
}

}  // namespace tunnix::e2e
