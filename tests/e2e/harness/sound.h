#pragma once
// A PulseAudio server of a test's own, playing into a null sink, for the programs whose sound
// a test listens for: which processes play streams into it.

#include <sys/types.h>

#include <map>
#include <optional>

#include "process.h"

namespace tunnix::e2e {

class SoundServer {
public:
    // env: what the server and its clients share (XDG_RUNTIME_DIR places its socket, HOME its
    // cookie). as: the user it runs as, which its clients must be too.
    explicit SoundServer(const Env& env, const StartOptions& as = {});
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // It answered within its start-up time.
    bool ready() const { return ready_; }
    // How many streams each process plays into it, by process id; nothing when it did not
    // answer.
    std::optional<std::map<pid_t, int>> streams() const;
    // Stops the server (SIGSTOP), as a hung one: its clients' connections stay open and nothing
    // answers them. It goes on again when the object goes.
    void stop_answering();

private:
    bool answers() const;

    Env env_;
    StartOptions as_;
    Process server_;
    bool ready_ = false;
};

}  // namespace tunnix::e2e
