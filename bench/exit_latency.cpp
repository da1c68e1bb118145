// How fast input ends the saver: starts the program, waits until the saver window shows its
// picture and has settled, sends one input through XTest (what xdotool uses) and measures from
// the moment the input's last request has left for the X server to the moment the process has
// ended (a pidfd becomes readable). Repeats, and prints each time and the median.
//
//   exit_latency INPUT RUNS SETTLE_MS -- PROGRAM ARGS...
//     INPUT     key | click | move   (a key press; a button press and release, timed from the
//               release; a one-pixel move of the pointer)
//     SETTLE_MS how long the saver runs before the input (the pointer's first report, the
//               tune's SoundFont)
// DISPLAY names the X server; the program inherits our environment.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool titled(Display* x, Window w, const char* title) {
    char* name = nullptr;
    bool same = false;
    if (XFetchName(x, w, &name) && name) {
        same = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}

// A mapped top-level window with this title (wine puts its windows straight under the root).
bool window_shown(Display* x, const char* title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable) {
            found = titled(x, children[i], title);
            // Toolkits may put the title on a child of the frame.
            Window r, p, *inner = nullptr;
            unsigned int n = 0;
            if (!found && XQueryTree(x, children[i], &r, &p, &inner, &n)) {
                for (unsigned int k = 0; k < n && !found; ++k) found = titled(x, inner[k], title);
            }
            if (inner) XFree(inner);
        }
    }
    if (children) XFree(children);
    return found;
}

// Something other than black in the middle of the screen: the frame is drawn.
bool picture_shown(Display* x) {
    const int w = DisplayWidth(x, DefaultScreen(x)), h = DisplayHeight(x, DefaultScreen(x));
    XImage* img = XGetImage(x, DefaultRootWindow(x), w / 2 - 60, h / 2 - 45, 120, 90, AllPlanes, ZPixmap);
    if (!img) return false;
    bool drawn = false;
    for (int yy = 0; yy < 90 && !drawn; ++yy)
        for (int xx = 0; xx < 120 && !drawn; ++xx) drawn = (XGetPixel(img, xx, yy) & 0xFFFFFF) != 0;
    XDestroyImage(img);
    return drawn;
}

pid_t start(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) {
        std::fprintf(stderr, "usage: %s key|click|move RUNS SETTLE_MS -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    const std::string input = argv[1];
    const int runs = std::atoi(argv[2]);
    const auto settle = std::chrono::milliseconds(std::atoi(argv[3]));
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    int ev, er, major, minor;
    if (!XTestQueryExtension(x, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "no XTest\n");
        return 2;
    }
    const int cx = DisplayWidth(x, DefaultScreen(x)) / 2, cy = DisplayHeight(x, DefaultScreen(x)) / 2;
    const KeyCode key = XKeysymToKeycode(x, XK_a);

    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        // The pointer rests in the middle before the saver comes up.
        XTestFakeMotionEvent(x, -1, cx, cy, CurrentTime);
        XSync(x, False);
        const pid_t pid = start(argv + 5);
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            std::perror("pidfd_open");
            return 1;
        }
        const auto deadline = Clock::now() + 120s;
        while (!(window_shown(x, "Form1") && picture_shown(x))) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "the saver did not come up\n");
                kill(pid, SIGKILL);
                return 1;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(settle);
        pollfd pfd{pidfd, POLLIN, 0};
        if (poll(&pfd, 1, 0) != 0) {
            std::fprintf(stderr, "the saver ended before the input\n");
            return 1;
        }

        if (input == "key") {
            XTestFakeKeyEvent(x, key, True, CurrentTime);
        } else if (input == "click") {
            XTestFakeButtonEvent(x, 1, True, CurrentTime);
            XFlush(x);
            std::this_thread::sleep_for(20ms);
            XTestFakeButtonEvent(x, 1, False, CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(x, 1, 0, CurrentTime);
        }
        XFlush(x);
        const auto sent = Clock::now();
        const int ready = poll(&pfd, 1, 5000);
        const auto ended = Clock::now();
        if (input == "key") XTestFakeKeyEvent(x, key, False, CurrentTime);
        XSync(x, False);
        if (ready != 1) {
            std::fprintf(stderr, "run %d: the saver did not end within 5 s\n", run + 1);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(pidfd);
            return 1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(pidfd);
        const double took = std::chrono::duration<double, std::milli>(ended - sent).count();
        ms.push_back(took);
        std::printf("  %-5s run %2d: %7.1f ms (exit %d)\n", input.c_str(), run + 1, took,
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        std::fflush(stdout);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("%s: median %.1f ms, min %.1f, max %.1f over %zu runs\n", input.c_str(), median, sorted.front(),
                sorted.back(), n);
    XCloseDisplay(x);
    return 0;
}
