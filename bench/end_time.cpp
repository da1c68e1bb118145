// How long a saver takes to end, seen from outside: from the moment the ending has left (the
// signal sent, the input's last request flushed to the X server) to the moment the process has
// ended (its pidfd becomes readable).
//
//   end_time HOW PID CAP_MS
//       One ending of a running process, which need not be our child. Prints the milliseconds,
//       or "none" when it had not ended CAP_MS after the ending (it is left as it is: the
//       caller decides what to do with it).
//   end_time HOW RUNS SETTLE_MS -- PROGRAM ARGS...
//       Starts PROGRAM RUNS times; each time waits for its picture, lets it run SETTLE_MS more
//       (the pointer's first report, the tune's SoundFont), ends it, and prints the time and the
//       exit status; then the median, the best and the worst. "{}" in ARGS becomes the id of a
//       320 by 240 window of ours, as an XScreenSaver module's preview gets one; without it the
//       picture is looked for in the middle of the screen, in a window titled Form1.
//
//   HOW  SIGTERM | SIGINT | key | click | move   (a key press; a button press and release, timed
//        from the release, as a pressed button is no click yet; a one-pixel move of the pointer)
//
// DISPLAY names the X server; a started program inherits our environment.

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
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A saver that does not come up or does not end is a fault to report, not a figure.
constexpr auto kUpGuard = 120s;
constexpr int kEndGuardMs = 30000;

// Windows come and go while we look (wine makes and drops helpers): a window gone between
// two requests is no error of ours.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

int pidfd_of(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

bool ended(int pidfd, int wait_ms) {
    pollfd pfd{pidfd, POLLIN, 0};
    return poll(&pfd, 1, wait_ms) == 1;
}

class Ending {
public:
    Ending(const std::string& how, Display* x) : how_(how), x_(x) {
        if (x_) key_ = XKeysymToKeycode(x_, XK_a);
    }
    bool needs_x() const { return how_ == "key" || how_ == "click" || how_ == "move"; }
    bool known() const { return needs_x() || how_ == "SIGTERM" || how_ == "SIGINT"; }

    // Sends it; the moment it left, or nothing when it could not be sent.
    std::optional<Clock::time_point> send(pid_t pid) {
        if (how_ == "SIGTERM" || how_ == "SIGINT") {
            const auto sent = Clock::now();
            if (::kill(pid, how_ == "SIGTERM" ? SIGTERM : SIGINT) != 0) return std::nullopt;
            return sent;
        }
        if (how_ == "key") {
            XTestFakeKeyEvent(x_, key_, True, CurrentTime);
        } else if (how_ == "click") {
            XTestFakeButtonEvent(x_, 1, True, CurrentTime);
            XFlush(x_);
            std::this_thread::sleep_for(20ms);
            XTestFakeButtonEvent(x_, 1, False, CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(x_, 1, 0, CurrentTime);
        }
        XFlush(x_);
        return Clock::now();
    }
    // Lets go of what send pressed.
    void release() {
        if (how_ == "key") XTestFakeKeyEvent(x_, key_, False, CurrentTime);
        if (x_) XSync(x_, False);
    }

private:
    std::string how_;
    Display* x_;
    KeyCode key_ = 0;
};

bool titled(Display* x, Window w, const char* title) {
    char* name = nullptr;
    bool same = false;
    if (XFetchName(x, w, &name) && name) {
        same = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}

// A mapped top-level window with this title (wine puts its windows straight under the root;
// toolkits may put the title on a child of the frame).
bool window_shown(Display* x, const char* title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable) {
            found = titled(x, children[i], title);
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

// Something other than black and white in the middle of the drawable: the tunnel is drawn
// (the empty screen and the saver's border are black, our own window is white).
bool picture_shown(Display* x, Drawable d, int width, int height) {
    const int w = std::min(width, 120), h = std::min(height, 90);
    XImage* img = XGetImage(x, d, width / 2 - w / 2, height / 2 - h / 2, w, h, AllPlanes, ZPixmap);
    if (!img) return false;
    bool drawn = false;
    for (int yy = 0; yy < h && !drawn; ++yy)
        for (int xx = 0; xx < w && !drawn; ++xx) {
            const unsigned long pixel = XGetPixel(img, xx, yy) & 0xFFFFFF;
            drawn = pixel != 0 && pixel != 0xFFFFFF;
        }
    XDestroyImage(img);
    return drawn;
}

pid_t start(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> v;
        for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
        v.push_back(nullptr);
        execvp(v[0], v.data());
        _exit(127);
    }
    return pid;
}

int one_ending(Ending& ending, pid_t pid, int cap_ms) {
    const int pidfd = pidfd_of(pid);
    if (pidfd < 0) {
        std::perror("pidfd_open");
        return 2;
    }
    const auto sent = ending.send(pid);
    if (!sent) {
        std::perror("kill");
        return 2;
    }
    const bool done = ended(pidfd, cap_ms);
    const auto at = Clock::now();
    ending.release();
    if (!done) {
        std::printf("none\n");
        return 0;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(at - *sent).count());
    return 0;
}

int runs(Ending& ending, const char* how, Display* x, int count, std::chrono::milliseconds settle,
         std::vector<std::string> args) {
    const int sw = DisplayWidth(x, DefaultScreen(x)), sh = DisplayHeight(x, DefaultScreen(x));
    Window own = 0;
    const int ow = 320, oh = 240;
    for (auto& arg : args) {
        if (arg != "{}") continue;
        if (!own) {
            own = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, ow, oh, 0, 0, 0xFFFFFF);
            XSetWindowAttributes a{};
            a.override_redirect = True;
            XChangeWindowAttributes(x, own, CWOverrideRedirect, &a);
            XMapWindow(x, own);
            XSync(x, False);
        }
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", own);
        arg = id;
    }
    auto up = [&] {
        return own ? picture_shown(x, own, ow, oh)
                   : window_shown(x, "Form1") && picture_shown(x, DefaultRootWindow(x), sw, sh);
    };

    std::vector<double> ms;
    for (int run = 1; run <= count; ++run) {
        // The pointer rests in the middle before the saver comes up.
        XTestFakeMotionEvent(x, -1, sw / 2, sh / 2, CurrentTime);
        XSync(x, False);
        const pid_t pid = start(args);
        const int pidfd = pidfd_of(pid);
        if (pidfd < 0) {
            std::perror("pidfd_open");
            return 2;
        }
        const auto deadline = Clock::now() + kUpGuard;
        while (!up()) {
            if (Clock::now() > deadline || ended(pidfd, 0)) {
                std::fprintf(stderr, "run %d: the saver did not come up\n", run);
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return 1;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(settle);
        if (ended(pidfd, 0)) {
            std::fprintf(stderr, "run %d: the saver ended before the %s\n", run, how);
            return 1;
        }
        const auto sent = ending.send(pid);
        const bool done = sent && ended(pidfd, kEndGuardMs);
        const auto at = Clock::now();
        ending.release();
        if (!done) {
            std::fprintf(stderr, "run %d: the saver did not end within %d s\n", run, kEndGuardMs / 1000);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(pidfd);
        ms.push_back(std::chrono::duration<double, std::milli>(at - *sent).count());
        std::printf("  %-7s run %2d: %7.1f ms (exit %d)\n", how, run, ms.back(),
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        std::fflush(stdout);
    }
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    std::printf("%s: median %.1f ms, best %.1f, worst %.1f over %zu runs\n", how, median, ms.front(), ms.back(), n);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool started = argc >= 6 && std::strcmp(argv[4], "--") == 0;
    if (argc != 4 && !started) {
        std::fprintf(stderr,
                     "usage: %s HOW PID CAP_MS\n"
                     "       %s HOW RUNS SETTLE_MS -- PROGRAM ARGS...\n"
                     "  HOW: SIGTERM | SIGINT | key | click | move\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string how = argv[1];
    Display* x = nullptr;
    Ending probe(how, nullptr);
    if (!probe.known()) {
        std::fprintf(stderr, "no such ending: %s\n", how.c_str());
        return 2;
    }
    if (started || probe.needs_x()) {
        XSetErrorHandler(ignore_x_errors);
        x = XOpenDisplay(nullptr);
        int ev, er, major, minor;
        if (!x || !XTestQueryExtension(x, &ev, &er, &major, &minor)) {
            std::fprintf(stderr, "no X display with XTest\n");
            return 2;
        }
    }
    Ending ending(how, x);
    const int status = started ? runs(ending, argv[1], x, std::atoi(argv[2]), std::chrono::milliseconds(std::atoi(argv[3])),
                                      std::vector<std::string>(argv + 5, argv + argc))
                               : one_ending(ending, pid_t(std::atoi(argv[2])), std::atoi(argv[3]));
    if (x) XCloseDisplay(x);
    return status;
}
