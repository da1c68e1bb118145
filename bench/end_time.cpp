// How long a running saver takes to end, from outside: sends it one ending and measures from the
// moment the ending has left (the signal sent, the input's last request flushed to the X
// server) to the moment the process has ended (its pidfd becomes readable). The process need not
// be our child.
//
//   end_time HOW PID CAP_MS
//     HOW   SIGTERM | SIGINT | key | click   (a key press; a button press and release, timed from
//           the release: a pressed button is no click yet)
//
// Prints the milliseconds, or "none" when the process had not ended CAP_MS after the ending (it
// is left as it is: the caller decides what to do with it). DISPLAY names the X server.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SIGTERM|SIGINT|key|click PID CAP_MS\n", argv[0]);
        return 2;
    }
    const std::string how = argv[1];
    const pid_t pid = pid_t(std::atoi(argv[2]));
    const int cap_ms = std::atoi(argv[3]);
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        std::perror("pidfd_open");
        return 2;
    }
    Display* x = nullptr;
    KeyCode key = 0;
    if (how == "key" || how == "click") {
        x = XOpenDisplay(nullptr);
        int ev, er, major, minor;
        if (!x || !XTestQueryExtension(x, &ev, &er, &major, &minor)) {
            std::fprintf(stderr, "no X display with XTest\n");
            return 2;
        }
        key = XKeysymToKeycode(x, XK_a);
    }

    using Clock = std::chrono::steady_clock;
    Clock::time_point sent;
    if (how == "SIGTERM" || how == "SIGINT") {
        sent = Clock::now();
        if (::kill(pid, how == "SIGTERM" ? SIGTERM : SIGINT) != 0) {
            std::perror("kill");
            return 2;
        }
    } else if (how == "key") {
        XTestFakeKeyEvent(x, key, True, CurrentTime);
        XFlush(x);
        sent = Clock::now();
    } else if (how == "click") {
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XFlush(x);
        sent = Clock::now();
    } else {
        std::fprintf(stderr, "no such ending: %s\n", how.c_str());
        return 2;
    }
    pollfd pfd{pidfd, POLLIN, 0};
    const int ready = poll(&pfd, 1, cap_ms);
    const auto ended = Clock::now();
    if (x) {
        if (how == "key") XTestFakeKeyEvent(x, key, False, CurrentTime);
        XCloseDisplay(x);
    }
    if (ready != 1) {
        std::printf("none\n");
        return 0;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(ended - sent).count());
    return 0;
}
