/*
 * Starts the end-to-end tests' child processes and collects their exit codes. spawn forks and
 * execs a program with a given environment, stdin on /dev/null, stdout and stderr appended to a
 * log and an optional descriptor on fd 3. wait_exit polls waitpid and caches the code in the
 * Child. running, stop and run build on that cache.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

namespace e2e {

namespace {
// The pointers stay valid only while v lives; the trailing nullptr ends the array as exec
// requires.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

int code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Reports a signal as a shell does: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
            int out_fd) {
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        // Ended with the test process, even when that one is killed; in a group of its own so
        // that nothing sent to the test's group reaches it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        if (null_fd >= 0) dup2(null_fd, 0);
        if (log_fd >= 0) {
            dup2(log_fd, 1);
            dup2(log_fd, 2);
        }
        // dup2 clears close-on-exec on fd 3, so the program inherits it.
        if (out_fd >= 0) dup2(out_fd, 3);
        execvpe(args[0], args.data(), envp.data());
        // 127 marks a failed exec, as a shell reports a command it cannot find.
        _exit(127);
    }
    // The parent closes its copies before any throw, so a failed fork leaks no descriptor.
    if (log_fd >= 0) close(log_fd);
    if (null_fd >= 0) close(null_fd);
    if (child.pid < 0) throw std::runtime_error("cannot start " + argv[0]);
    return child;
}

std::optional<int> wait_exit(Child& child, milliseconds timeout) {
    // A cached code is returned at once, so a child already reaped is never waited on again.
    if (child.exit_code) return child.exit_code;
    if (child.pid <= 0) return std::nullopt;
    wait_until(
        [&] {
            int status = 0;
            const pid_t r = waitpid(child.pid, &status, WNOHANG);
            if (r == child.pid) child.exit_code = code_of(status);
            if (r < 0) child.exit_code = -1;  // not our child any more
            return child.exit_code.has_value();
        },
        timeout, milliseconds(5));
    return child.exit_code;
}

// With a zero timeout, wait_exit polls once.
bool running(Child& child) { return child.pid > 0 && !wait_exit(child, milliseconds(0)); }

void stop(Child& child) {
    if (!running(child)) return;
    kill(child.pid, SIGKILL);
    wait_exit(child, milliseconds(5000));
}

std::optional<int> run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       milliseconds timeout, const std::string& log) {
    Child child = spawn(argv, env, log);
    auto code = wait_exit(child, timeout);
    // On timeout the child is killed and reaped, and the caller gets nullopt.
    if (!code) stop(child);
    return code;
}

}  // namespace e2e
