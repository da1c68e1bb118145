// Watches a program's frames from outside, with no hook in the program: the X server's DAMAGE
// extension reports every drawing into the window with the given title, with the server's time
// stamp (ms). Each tick of a frame timer draws the next cell, so one burst of reports (less than
// 3 ms apart) is one frame that reached the screen; the time between bursts is the gap a viewer
// sees.
//
//   frame_watch [OPTIONS] TITLE SECONDS [PID...]
//
// By default it counts: one line "frames F seconds S fps R cpu C1 C2 ...", each Ci the processor
// time (utime + stime from /proc/PID/stat) of each PID over the same span, in percent of one
// core. What was drawn before the span does not count.
//
//   --minutes        a long run: a line a minute (the first PID's resident memory, frames a
//                    second, the longest gap) and a summary. The first PID is the saver, the
//                    second (if given) the X server: a sampler reads every 5 ms, for each of
//                    their threads (the saver's main thread, which runs the frame timer and
//                    talks to the X server; Qt's X connection reader; the audio threads; the
//                    server's), the time it ran and the time it was ready but waited for a core
//                    (/proc/.../schedstat), and how many threads the machine had ready to run.
//                    The server stamps its DAMAGE reports with CLOCK_MONOTONIC milliseconds, so
//                    a gap is laid over the samples directly. Each gap over 35 ms gets a line
//                    saying which side stalled: a thread that waited for a core most of the gap
//                    (the machine), one that ran most of it (that thread was busy), or the
//                    saver's main thread asleep (its timer or its X connection). Fails (exit 1)
//                    when the saver has gone, or a minute passed with no frame.
//   --max-growth KB  fails when the first PID's resident memory grew by more than KB after the
//                    first minute (with --minutes)
//   --max-gap MS     fails when a gap after the first 5 s was longer than MS
//
// Exits 2 when it could not watch (no display, no DAMAGE, no such window within 60 s).

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned long kWarmUpMs = 5000;
constexpr unsigned long kBurstMs = 3;

// utime + stime of the whole process, in clock ticks; -1 when it is gone.
long long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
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

// Windows come and go while we look (wine makes and drops helpers): a window gone between
// two requests is no error of ours.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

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

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--minutes] [--max-growth KB] [--max-gap MS] TITLE SECONDS [PID...]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool minutes = false;
    long max_growth_kb = -1;
    long max_gap_ms = -1;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        const std::string option = argv[at];
        if (option == "--minutes") minutes = true;
        else if (option == "--max-growth" && at + 1 < argc) max_growth_kb = std::atol(argv[++at]);
        else if (option == "--max-gap" && at + 1 < argc) max_gap_ms = std::atol(argv[++at]);
        else return usage(argv[0]);
    }
    if (argc - at < 2) return usage(argv[0]);
    const char* title = argv[at];
    const double seconds = std::atof(argv[at + 1]);
    std::vector<pid_t> pids;
    for (int i = at + 2; i < argc; ++i) pids.push_back(pid_t(std::atoi(argv[i])));
    if (minutes && pids.empty()) return usage(argv[0]);

    XSetErrorHandler(ignore_x_errors);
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

    std::optional<Sampler> sampler;
    if (minutes) sampler.emplace(pids[0], pids.size() > 1 ? pids[1] : 0);
    struct Gap {
        unsigned long from_ms, to_ms;
        double at_s;
    };
    std::vector<Gap> gaps;  // long gaps waiting for the samples after them
    long gaps_seen = 0;
    std::map<std::string, long> sides;  // how many long gaps each side caused

    std::vector<long long> cpu_before;
    for (pid_t pid : pids) cpu_before.push_back(cpu_ticks(pid));
    const auto start = Clock::now();
    const auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    unsigned long first_ms = 0, last_ms = 0;  // server time of the first and the latest burst
    long frames_total = 0, frames_minute = 0;
    unsigned long gap_minute = 0, gap_after_warm_up = 0, gap_all = 0;
    long rss_first_minute = -1, rss_max_after = 0;
    int minute = 0;
    bool gone = false, a_minute_without_frames = false;
    if (minutes) std::printf("minute      RSS  frames/s  longest gap\n");
    for (;;) {
        const auto now = Clock::now();
        if (minutes && (now - start >= std::chrono::seconds((minute + 1) * 60) || now - start >= span)) {
            const long rss_now = rss_kb(pids[0]);
            if (rss_now < 0) {
                gone = true;
                break;
            }
            const double secs = std::min<double>(60.0, std::chrono::duration<double>(now - start).count() - minute * 60.0);
            ++minute;
            std::printf("%6d %7ld kB %8.1f %9lu ms\n", minute, rss_now, double(frames_minute) / secs, gap_minute);
            std::fflush(stdout);
            if (minute == 1) rss_first_minute = rss_now;
            else rss_max_after = std::max(rss_max_after, rss_now);
            if (frames_minute == 0) a_minute_without_frames = true;
            frames_minute = 0;
            gap_minute = 0;
        }
        if (now - start >= span) break;
        if (sampler) {
            const long long sampled = sampler->latest_ns();
            for (auto g = gaps.begin(); g != gaps.end();) {
                if (sampled < server_ms_to_ns(g->to_ms) + 2LL * kSampleMs * 1000000LL) {
                    ++g;
                    continue;
                }
                // Every long gap is counted; the first 300 are told.
                ++sides[explain_gap(*sampler, g->from_ms, g->to_ms, g->at_s, gaps_seen++ < 300)];
                g = gaps.erase(g);
            }
        }
        const int left_ms = int(std::chrono::duration<double, std::milli>(span - (Clock::now() - start)).count());
        pollfd pfd{ConnectionNumber(x), POLLIN, 0};
        if (!XPending(x)) poll(&pfd, 1, std::clamp(left_ms, 1, gaps.empty() ? 100 : 10));
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type != damage_event + XDamageNotify) continue;
            const unsigned long t = reinterpret_cast<const XDamageNotifyEvent&>(e).timestamp;
            if (frames_total == 0) {
                first_ms = last_ms = t;
                ++frames_total;
                ++frames_minute;
                continue;
            }
            if (t - last_ms < kBurstMs) continue;  // the same frame
            const unsigned long gap = t - last_ms;
            gap_minute = std::max(gap_minute, gap);
            gap_all = std::max(gap_all, gap);
            if (t - first_ms > kWarmUpMs) gap_after_warm_up = std::max(gap_after_warm_up, gap);
            if (sampler && gap > kReportGapMs)
                gaps.push_back({last_ms, t, std::chrono::duration<double>(Clock::now() - start).count()});
            last_ms = t;
            ++frames_total;
            ++frames_minute;
        }
    }
    const double run_s = std::chrono::duration<double>(Clock::now() - start).count();
    bool ok = true;
    if (!minutes) {
        std::printf("frames %ld seconds %.2f fps %.1f cpu", frames_total, run_s, double(frames_total) / run_s);
        const double hz = double(sysconf(_SC_CLK_TCK));
        for (size_t i = 0; i < pids.size(); ++i) {
            const long long after = cpu_ticks(pids[i]);
            if (after < 0 || cpu_before[i] < 0) std::printf(" gone");
            else std::printf(" %.1f", 100.0 * double(after - cpu_before[i]) / hz / run_s);
        }
        std::printf("\n");
    } else if (gone) {
        std::printf("FAIL: the saver has gone\n");
        ok = false;
    } else {
        const long growth = minute > 1 ? rss_max_after - rss_first_minute : 0;
        std::printf("%ld frames in %.0f s: %.1f a second; longest gap %lu ms (%lu ms after the first 5 s); "
                    "RSS %ld kB after the first minute, at most %ld kB later (growth %ld kB)\n",
                    frames_total, run_s, double(frames_total) / run_s, gap_all, gap_after_warm_up, rss_first_minute,
                    rss_max_after, growth);
        if (!sides.empty()) {
            std::printf("gaps over %lu ms by the side that stalled:", kReportGapMs);
            for (const auto& [side, n] : sides) std::printf(" %s %ld;", side.c_str(), n);
            std::printf("\n");
        }
        if (max_growth_kb >= 0 && growth > max_growth_kb) {
            std::printf("FAIL: memory grew by %ld kB after the first minute (limit %ld kB)\n", growth, max_growth_kb);
            ok = false;
        }
        if (a_minute_without_frames) {
            std::printf("FAIL: a minute passed with no frame reaching the screen\n");
            ok = false;
        }
    }
    if (max_gap_ms >= 0 && gap_after_warm_up > (unsigned long)max_gap_ms) {
        std::printf("FAIL: a gap of %lu ms between frames (limit %ld ms)\n", gap_after_warm_up, max_gap_ms);
        ok = false;
    }
    XCloseDisplay(x);
    return ok ? 0 : 1;
}
