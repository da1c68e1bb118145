#pragma once
// Child processes for the end-to-end tests: started with an environment of their own, in a
// process group of their own, ended with the test process even when that one is killed;
// waited for with waitpid (an ended child that nobody reaped still answers kill -0), and
// killed and reaped when the test lets go of them, whatever happened in between.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tunnix::e2e {

using Env = std::vector<std::string>;  // "NAME=value"
using namespace std::chrono_literals;

struct StartOptions {
    // When set (and we are root), the child runs as this user and group, with no others.
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    int stdout_fd = -1;  // -1: the log, else /dev/null
    std::string log;     // when set, stdout (unless stdout_fd) and stderr are appended to it
    int stderr_fd = -1;  // -1: as stdout's log, or ours with TUNNIX_E2E_SHOW_STDERR
    std::vector<int> keep_fds;  // descriptors the child inherits as they are
};

class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const Env& env, const StartOptions& options = {});
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    pid_t pid() const { return pid_; }
    // Reaps the child if it has ended; true while it runs.
    bool running();
    // True when the child ended within the timeout.
    bool wait_for_exit(std::chrono::milliseconds timeout);
    // True when the child is still running after the whole period (checked throughout).
    bool stays_running(std::chrono::milliseconds period);
    // Its exit code when it exited normally, else -1 (killed by a signal, or still running).
    int exit_code() const;
    bool killed_by_signal() const;
    // The signal that ended it, 0 when it exited (or still runs).
    int end_signal() const;
    void signal(int sig) const;
    void kill_and_reap();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

struct RunResult {
    bool finished = false;  // within the timeout
    int exit_code = -1;
    std::string output;     // stdout
};

// Runs a command to its end; a command still running at the timeout is killed. Its stderr
// goes to `log` when given.
RunResult run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout = 20s,
              const std::string& log = {});
// The same, started as `options` say (another user, a log); its stdout is what it returns.
RunResult run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout,
              StartOptions options);

// Processes the test did not start itself (a daemon's children), seen through /proc.
// True while the process runs: one that ended and waits to be reaped has not.
bool process_alive(pid_t pid);
// The running processes whose program is `exe`.
std::set<pid_t> processes_of(const std::filesystem::path& exe);
// A variable of a process's environment; empty when it has none.
std::string environment_of(pid_t pid, const std::string& name);

// The environment the tests' helper tools (Xvfb, xrdb, import, xdotool) and the Linux program
// get: PATH and the sanitizers' options from ours, plus `extra`.
Env base_env(const Env& extra = {});

}  // namespace tunnix::e2e
