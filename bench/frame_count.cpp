// Counts the frames a program puts on the screen and the processor time it and others spend
// meanwhile, from outside: the X server's DAMAGE reports on the window with the given title
// (one burst of reports less than 3 ms apart is one frame), and utime + stime from
// /proc/PID/stat of each given process, read at the start and at the end of the same span.
//
//   frame_count TITLE SECONDS PID...
//
// Prints one line: "frames F seconds S fps R cpu C1 C2 ..." with each Ci in percent of one core.
// Exits 2 when the window or the extension cannot be found.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// utime + stime of the whole process, in clock ticks; -1 when it is gone.
long long cpu_ticks(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(in, text)) return -1;
    // The command name may hold blanks: the fields that follow start after its ')'.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime + stime;
}

Window find_window(Display* x, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(x, w, &name) && name) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        if (same) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &n))
        for (unsigned int i = 0; i < n && !found; ++i) found = find_window(x, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE SECONDS PID...\n", argv[0]);
        return 2;
    }
    const char* title = argv[1];
    const double seconds = std::atof(argv[2]);
    const std::vector<std::string> pids(argv + 3, argv + argc);
    Display* x = XOpenDisplay(nullptr);
    int damage_event, damage_error;
    if (!x || !XDamageQueryExtension(x, &damage_event, &damage_error)) {
        std::fprintf(stderr, "no X display with DAMAGE\n");
        return 2;
    }
    Window window = 0;
    for (auto deadline = Clock::now() + 60s; !window && Clock::now() < deadline; std::this_thread::sleep_for(50ms))
        window = find_window(x, DefaultRootWindow(x), title);
    if (!window) {
        std::fprintf(stderr, "no window titled %s\n", title);
        return 2;
    }
    XDamageCreate(x, window, XDamageReportRawRectangles);
    XSync(x, False);
    while (XPending(x)) {  // what was drawn before the span does not count
        XEvent e;
        XNextEvent(x, &e);
    }

    std::vector<long long> before;
    for (const auto& pid : pids) before.push_back(cpu_ticks(pid));
    const auto start = Clock::now();
    long frames = 0;
    unsigned long last_ms = 0;
    for (;;) {
        const auto left = std::chrono::duration<double>(seconds) - (Clock::now() - start);
        if (left <= 0s) break;
        pollfd pfd{ConnectionNumber(x), POLLIN, 0};
        if (!XPending(x)) poll(&pfd, 1, std::max(1, int(std::chrono::duration<double, std::milli>(left).count())));
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type != damage_event + XDamageNotify) continue;
            const unsigned long t = reinterpret_cast<const XDamageNotifyEvent&>(e).timestamp;
            if (frames > 0 && t - last_ms < 3) continue;  // the same frame
            last_ms = t;
            ++frames;
        }
    }
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("frames %ld seconds %.2f fps %.1f cpu", frames, span, double(frames) / span);
    const double hz = double(sysconf(_SC_CLK_TCK));
    for (size_t i = 0; i < pids.size(); ++i) {
        const long long after = cpu_ticks(pids[i]);
        if (after < 0 || before[i] < 0) std::printf(" gone");
        else std::printf(" %.1f", 100.0 * double(after - before[i]) / hz / span);
    }
    std::printf("\n");
    XCloseDisplay(x);
    return 0;
}
