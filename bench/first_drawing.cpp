// Starts a program and times, from the fork, the first drawing the X server reports on the
// screen through DAMAGE (on the root window and everything inside it); reads its resident
// memory from /proc a while later; then times its end after SIGTERM.
//
//   first_drawing [--commits FILE] SETTLE_MS PROGRAM [ARGUMENTS...]
//
// With --commits the program is a Wayland client with bench/commit_count.so preloaded, counting
// into FILE (16 bytes, TUNNIX_COMMIT_COUNTER): the first drawing is then its first commit of a
// buffer, which the preloaded library stamps; no X server is asked.
//
// Prints one line: "first_ms F rss_kb R end_ms E" (F is -1 when nothing was drawn within 10 s,
// E -1 when the program had not ended 5 s after the signal). Exits 2 without DAMAGE.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

pid_t start_program(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

// What is left once the first drawing is seen: the memory after the settling time, the end.
int settle_and_end(pid_t pid, Clock::time_point start, int settle_ms, double first) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(settle_ms));
    const long rss = rss_kb(pid);

    const Clock::time_point signalled = Clock::now();
    kill(pid, SIGTERM);
    double end = -1;
    while (ms_since(signalled) < 5000) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            end = ms_since(signalled);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (end < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::printf("first_ms %.1f rss_kb %ld end_ms %.1f\n", first, rss, end);
    return 0;
}

// The Wayland client's first commit of a buffer, as commit_count.so stamps it (steady_clock is
// CLOCK_MONOTONIC, the clock it stamps with).
int wayland_run(const char* counter_path, int settle_ms, char** program) {
    const int fd = open(counter_path, O_RDWR | O_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 16) != 0) return 2;
    void* m = mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return 2;
    auto* words = static_cast<uint64_t*>(m);
    __atomic_store_n(&words[0], 0, __ATOMIC_RELAXED);
    __atomic_store_n(&words[1], 0, __ATOMIC_RELAXED);

    const Clock::time_point start = Clock::now();
    const pid_t pid = start_program(program);
    double first = -1;
    while (ms_since(start) < 10000) {
        const uint64_t stamp = __atomic_load_n(&words[1], __ATOMIC_RELAXED);
        if (stamp != 0) {
            const Clock::time_point drawn{std::chrono::nanoseconds(stamp)};
            first = std::chrono::duration<double, std::milli>(drawn - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return settle_and_end(pid, start, settle_ms, first);
}

}  // namespace

int main(int argc, char** argv) {
    const char* commits = nullptr;
    if (argc > 2 && std::string(argv[1]) == "--commits") {
        commits = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: first_drawing [--commits FILE] SETTLE_MS PROGRAM [ARGUMENTS...]\n");
        return 1;
    }
    const int settle_ms = std::atoi(argv[1]);
    if (commits) return wayland_run(commits, settle_ms, argv + 2);
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 2;
    int event_base = 0, error_base = 0;
    int major = 0, minor = 0;
    if (!XDamageQueryExtension(x, &event_base, &error_base) || !XDamageQueryVersion(x, &major, &minor)) return 2;
    const Window root = DefaultRootWindow(x);
    XDamageCreate(x, root, XDamageReportRawRectangles);
    XSync(x, False);
    // Whatever was reported before the start is not the program's.
    while (XPending(x)) {
        XEvent e;
        XNextEvent(x, &e);
    }

    const Clock::time_point start = Clock::now();
    const pid_t pid = start_program(argv + 2);
    double first = -1;
    const int fd = ConnectionNumber(x);
    while (first < 0 && ms_since(start) < 10000) {
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == event_base + XDamageNotify && first < 0) first = ms_since(start);
        }
        if (first >= 0) break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    const int status = settle_and_end(pid, start, settle_ms, first);
    XCloseDisplay(x);
    return status;
}
