// Watches a running saver from outside for a long run: the frames it puts on the screen and
// the memory it holds. No hook in the program is needed:
//  - frames: the X server's DAMAGE extension reports every drawing into the saver's window
//    with the server's time stamp (ms). Each tick of the frame timer draws the next cell, so
//    one burst of damage (events less than 3 ms apart) is one tick that reached the screen;
//    the time between bursts is the gap a viewer sees.
//  - memory: VmRSS from /proc/PID/status.
//  - what each long gap was spent on: a sampler reads every 5 ms, for each thread of the saver
//    (its main thread, which runs the frame timer and talks to the X server; Qt's X connection
//    reader; the audio threads) and for the X server, the time it ran and the time it was
//    ready but waited for a core (/proc/.../schedstat), and how many threads the machine had
//    ready to run. The server stamps its DAMAGE reports with CLOCK_MONOTONIC milliseconds, so a
//    gap is laid over the samples directly. Each gap over 35 ms gets a line saying which side
//    stalled: a thread that waited for a core most of the gap (the machine), one that ran most
//    of it (that thread was busy), or the saver's main thread asleep (its timer or its X
//    connection).
//
//   tick_watch PID SECONDS [TITLE [XSERVER_PID]]   (TITLE of the saver window, "Form1" unless given)
//
// Prints a line a minute (RSS, ticks per second, longest gap) and a summary; exits 1 when the
// RSS grew by more than 1 MB after the first minute, or when a gap after the first 5 seconds
// was longer than 50 ms; 2 when it could not watch.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

constexpr unsigned long kReportGapMs = 35;
constexpr int kSampleMs = 5;

long long monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct ThreadTimes {
    long long ran_ns = 0, waited_ns = 0;  // on a core; ready but not on one
};

struct Sample {
    long long at_ns = 0;
    int ready = 0;  // threads the whole machine had ready to run (procs_running)
    std::map<std::string, ThreadTimes> threads;  // "saver:TID:name" or "X:TID:name"
};

std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

void add_threads(Sample& s, pid_t pid, const char* side) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string at = task + "/" + e->d_name;
        std::istringstream stat(read_first_line(at + "/schedstat"));
        ThreadTimes t;
        if (!(stat >> t.ran_ns >> t.waited_ns)) continue;
        const std::string tid = e->d_name;
        const std::string name = std::to_string(pid) == tid ? "main" : read_first_line(at + "/comm");
        s.threads[std::string(side) + ":" + tid + ":" + name] = t;
    }
    closedir(dir);
}

int procs_running() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("procs_running ", 0) == 0) return std::atoi(line.c_str() + 14);
    return 0;
}

// The last few seconds of samples, taken on a thread of their own.
class Sampler {
public:
    Sampler(pid_t saver, pid_t server) : saver_(saver), server_(server), thread_([this] { run(); }) {}
    ~Sampler() {
        stop_ = true;
        thread_.join();
    }
    long long latest_ns() {
        std::lock_guard lock(mutex_);
        return samples_.empty() ? 0 : samples_.back().at_ns;
    }
    // The samples just before and just after a span (ns), and the most threads ready meanwhile.
    bool around(long long from_ns, long long to_ns, Sample& before, Sample& after, int& ready_max) {
        std::lock_guard lock(mutex_);
        const Sample* b = nullptr;
        const Sample* a = nullptr;
        ready_max = 0;
        for (const Sample& s : samples_) {
            if (s.at_ns <= from_ns) b = &s;
            if (s.at_ns >= to_ns && !a) a = &s;
            if (s.at_ns > from_ns && s.at_ns < to_ns + kSampleMs * 1000000LL) ready_max = std::max(ready_max, s.ready);
        }
        if (!b || !a) return false;
        before = *b;
        after = *a;
        return true;
    }

private:
    void run() {
        long long next = monotonic_ns();
        while (!stop_) {
            Sample s;
            s.ready = procs_running();
            add_threads(s, saver_, "saver");
            if (server_ > 0) add_threads(s, server_, "X");
            s.at_ns = monotonic_ns();
            {
                std::lock_guard lock(mutex_);
                samples_.push_back(std::move(s));
                while (samples_.size() > 2000) samples_.pop_front();  // 10 s
            }
            next += kSampleMs * 1000000LL;
            const long long now = monotonic_ns();
            if (next < now) next = now;
            timespec t{time_t(next / 1000000000LL), long(next % 1000000000LL)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
        }
    }
    pid_t saver_, server_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<Sample> samples_;
    std::thread thread_;
};

// The server's millisecond stamp (32 bits, CLOCK_MONOTONIC) as our nanoseconds.
long long server_ms_to_ns(unsigned long stamp) {
    const long long now_ms = monotonic_ns() / 1000000LL;
    long long ms = (now_ms & ~0xFFFFFFFFLL) | (long long)(stamp & 0xFFFFFFFFUL);
    if (ms > now_ms + 0x7FFFFFFFLL) ms -= 0x100000000LL;
    return ms * 1000000LL;
}

// One line on a long gap: what the saver's and the server's threads did meanwhile. Returns which
// side it was, in a word or two.
std::string explain_gap(Sampler& sampler, unsigned long from_ms, unsigned long to_ms, double since_start_s, bool print) {
    const long long from = server_ms_to_ns(from_ms), to = server_ms_to_ns(to_ms);
    const unsigned long gap = to_ms - from_ms;
    Sample b, a;
    int ready = 0;
    if (!sampler.around(from, to, b, a, ready)) {
        if (print) std::printf("  gap %lu ms at %.1f s: no samples around it\n", gap, since_start_s);
        return "not sampled";
    }
    const double span_ms = double(a.at_ns - b.at_ns) / 1e6;
    std::string detail, verdict, side;
    double main_ran = 0, main_waited = 0, server_waited = 0, worst_wait = 0, worst_run = 0;
    std::string worst_wait_name, worst_run_name;
    for (const auto& [name, t1] : a.threads) {
        auto it = b.threads.find(name);
        const ThreadTimes t0 = it == b.threads.end() ? ThreadTimes{} : it->second;
        const double ran = double(t1.ran_ns - t0.ran_ns) / 1e6, waited = double(t1.waited_ns - t0.waited_ns) / 1e6;
        if (ran < 0.5 && waited < 0.5) continue;
        char part[160];
        std::snprintf(part, sizeof part, " %s ran %.1f waited %.1f;", name.c_str(), ran, waited);
        detail += part;
        if (name.rfind("saver:", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ":main") == 0) {
            main_ran = ran;
            main_waited = waited;
        }
        if (name.rfind("X:", 0) == 0) server_waited = std::max(server_waited, waited);
        if (waited > worst_wait) worst_wait = waited, worst_wait_name = name;
        if (ran > worst_run) worst_run = ran, worst_run_name = name;
    }
    const double half = double(gap) / 2;
    if (worst_wait >= half)
        side = "the machine", verdict = "the machine: " + worst_wait_name + " was ready but had no core";
    else if (worst_run >= half)
        side = "busy " + worst_run_name.substr(0, worst_run_name.find(':')) + " " +
               worst_run_name.substr(worst_run_name.rfind(':') + 1),
        verdict = "busy: " + worst_run_name + " ran most of it";
    else if (main_waited + server_waited >= half)
        side = "the machine", verdict = "the machine: the saver's main thread and the X server, which it waits on, took turns waiting for a core";
    else if (main_ran + main_waited < half)
        side = "saver asleep", verdict = "the saver's main thread slept (its timer, or waiting on the X connection)";
    else
        side = "mixed", verdict = "mixed: no one side";
    if (!print) return side;
    std::printf("  gap %lu ms at %.1f s (samples span %.1f ms, up to %d threads ready on the machine): %s.%s\n", gap,
                since_start_s, span_ms, ready, verdict.c_str(), detail.c_str());
    std::fflush(stdout);
    return side;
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
        std::fprintf(stderr, "usage: %s PID SECONDS [TITLE [XSERVER_PID]]\n", argv[0]);
        return 2;
    }
    const pid_t pid = std::atoi(argv[1]);
    const long seconds = std::atol(argv[2]);
    const char* title = argc > 3 ? argv[3] : "Form1";
    const pid_t server = argc > 4 ? std::atoi(argv[4]) : 0;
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
    Sampler sampler(pid, server);
    struct Gap {
        unsigned long from_ms, to_ms;
        double at_s;
    };
    std::vector<Gap> gaps;  // long gaps waiting for the samples after them
    long gaps_seen = 0;
    std::map<std::string, long> sides;  // how many long gaps each side caused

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
        const long long sampled = sampler.latest_ns();
        for (auto g = gaps.begin(); g != gaps.end();) {
            if (sampled < server_ms_to_ns(g->to_ms) + 2LL * kSampleMs * 1000000LL) {
                ++g;
                continue;
            }
            // Every long gap is counted; the first 300 are told.
            ++sides[explain_gap(sampler, g->from_ms, g->to_ms, g->at_s, gaps_seen++ < 300)];
            g = gaps.erase(g);
        }
        pollfd pfd{ConnectionNumber(x), POLLIN, 0};
        if (!XPending(x)) poll(&pfd, 1, gaps.empty() ? 100 : 10);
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
            if (gap > kReportGapMs)
                gaps.push_back({last_ms, t, std::chrono::duration<double>(Clock::now() - start).count()});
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
    if (!sides.empty()) {
        std::printf("gaps over %lu ms by the side that stalled:", kReportGapMs);
        for (const auto& [side, n] : sides) std::printf(" %s %ld;", side.c_str(), n);
        std::printf("\n");
    }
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
