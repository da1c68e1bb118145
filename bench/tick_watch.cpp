// Watches a running saver from outside for a long run: the frames it puts on the screen and
// the memory it holds. No hook in the program is needed:
//  - frames: the X server's DAMAGE extension reports every drawing into the saver's window
//    with the server's time stamp (ms). Each tick of the frame timer draws the next cell, so
//    one burst of damage (events less than 3 ms apart) is one tick that reached the screen;
//    the time between bursts is the gap a viewer sees.
//  - memory: VmRSS from /proc/PID/status.
//
//   tick_watch PID SECONDS [TITLE]    (TITLE of the saver window, "Form1" unless given)
//
// Prints a line a minute (RSS, ticks per second, longest gap) and a summary; exits 1 when the
// RSS grew by more than 1 MB after the first minute, or when a gap after the first 5 seconds
// was longer than 50 ms; 2 when it could not watch.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long kGrowthLimitKb = 1024;
constexpr unsigned long kGapLimitMs = 50;
constexpr unsigned long kWarmUpMs = 5000;
constexpr unsigned long kBurstMs = 3;

long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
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
        std::fprintf(stderr, "usage: %s PID SECONDS [TITLE]\n", argv[0]);
        return 2;
    }
    const pid_t pid = std::atoi(argv[1]);
    const long seconds = std::atol(argv[2]);
    const char* title = argc > 3 ? argv[3] : "Form1";
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 2;
    int damage_event, damage_error;
    if (!XDamageQueryExtension(x, &damage_event, &damage_error)) {
        std::fprintf(stderr, "no DAMAGE extension\n");
        return 2;
    }
    Window saver = 0;
    for (auto deadline = Clock::now() + 60s; !saver && Clock::now() < deadline; std::this_thread::sleep_for(50ms))
        saver = find_window(x, DefaultRootWindow(x), title);
    if (!saver) {
        std::fprintf(stderr, "no window titled %s\n", title);
        return 2;
    }
    XDamageCreate(x, saver, XDamageReportRawRectangles);
    XSync(x, False);

    const auto start = Clock::now();
    unsigned long first_ms = 0, last_ms = 0;  // server time of the first and the latest burst
    long ticks_total = 0, ticks_minute = 0;
    unsigned long gap_minute = 0, gap_after_warm_up = 0, gap_all = 0;
    long rss_first_minute = -1, rss_max_after = 0, rss_now = rss_kb(pid);
    int minute = 0;
    std::printf("minute      RSS   ticks/s  longest gap\n");
    for (;;) {
        const auto now = Clock::now();
        if (now - start >= std::chrono::seconds((minute + 1) * 60) || now - start >= std::chrono::seconds(seconds)) {
            rss_now = rss_kb(pid);
            if (rss_now < 0) {
                std::fprintf(stderr, "the saver has gone\n");
                return 2;
            }
            const double secs = std::min<double>(60.0, std::chrono::duration<double>(now - start).count() - minute * 60.0);
            ++minute;
            std::printf("%6d %7ld kB %8.1f %9lu ms\n", minute, rss_now, double(ticks_minute) / secs, gap_minute);
            std::fflush(stdout);
            if (minute == 1) rss_first_minute = rss_now;
            else rss_max_after = std::max(rss_max_after, rss_now);
            ticks_minute = 0;
            gap_minute = 0;
            if (now - start >= std::chrono::seconds(seconds)) break;
        }
        pollfd pfd{ConnectionNumber(x), POLLIN, 0};
        if (!XPending(x)) poll(&pfd, 1, 100);
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type != damage_event + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            const unsigned long t = d.timestamp;
            if (ticks_total == 0) {
                first_ms = last_ms = t;
                ++ticks_total;
                ++ticks_minute;
                continue;
            }
            if (t - last_ms < kBurstMs) continue;  // the same repaint
            const unsigned long gap = t - last_ms;
            gap_minute = std::max(gap_minute, gap);
            gap_all = std::max(gap_all, gap);
            if (t - first_ms > kWarmUpMs) gap_after_warm_up = std::max(gap_after_warm_up, gap);
            last_ms = t;
            ++ticks_total;
            ++ticks_minute;
        }
    }
    const double run_s = std::chrono::duration<double>(Clock::now() - start).count();
    const long growth = minute > 1 ? rss_max_after - rss_first_minute : 0;
    std::printf("%ld ticks in %.0f s: %.1f ticks/s; longest gap %lu ms (%lu ms after the first 5 s); "
                "RSS %ld kB after the first minute, at most %ld kB later (growth %ld kB)\n",
                ticks_total, run_s, double(ticks_total) / run_s, gap_all, gap_after_warm_up, rss_first_minute,
                rss_max_after, growth);
    bool ok = true;
    if (growth > kGrowthLimitKb) {
        std::printf("FAIL: memory grew by %ld kB after the first minute (limit %ld kB)\n", growth, kGrowthLimitKb);
        ok = false;
    }
    if (gap_after_warm_up > kGapLimitMs) {
        std::printf("FAIL: a gap of %lu ms between ticks (limit %lu ms)\n", gap_after_warm_up, kGapLimitMs);
        ok = false;
    }
    if (ticks_total == 0) {
        std::printf("FAIL: no tick reached the screen\n");
        ok = false;
    }
    XCloseDisplay(x);
    return ok ? 0 : 1;
}
