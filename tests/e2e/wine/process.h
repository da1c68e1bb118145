#pragma once
// Child processes for the end-to-end tests: start with a given environment, poll for the end
// with a deadline (reaping, so an ended child is never mistaken for a running zombie), stop.

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Child {
    pid_t pid = -1;
    std::optional<int> exit_code;  // set once the child has been reaped
};

// Starts argv[0] (searched in PATH) with env; stdout and stderr go to log (appended).
// out_fd, when >= 0, becomes the child's descriptor 3 (for Xvfb's -displayfd 3).
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log = "/dev/null", int out_fd = -1);

// Waits up to timeout for the child to end; returns its exit code (128 + signal when killed).
std::optional<int> wait_exit(Child& child, milliseconds timeout);
bool running(Child& child);
// SIGKILL and reap; a no-op for a child already reaped.
void stop(Child& child);

// Runs to the end within timeout; returns the exit code, or nothing on timeout (then killed).
std::optional<int> run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       milliseconds timeout, const std::string& log = "/dev/null");

// Polls pred every interval until it holds or timeout passes.
template <class Pred>
bool wait_until(Pred pred, milliseconds timeout, milliseconds interval = milliseconds(50)) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (Clock::now() >= end) return false;
        struct timespec ts{0, long(std::chrono::nanoseconds(interval).count())};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace e2e
