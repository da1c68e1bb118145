// The saver on X draws no more pictures than the monitor shows and none while the display is
// off. What it did is read from its trace: each tick drawn (with the time the program's own
// clock gave it) or skipped, each put, the refresh it found and when drawing stopped and
// started. The checks compare counts of those lines; none depends on how fast this machine is.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "machine.h"

namespace tunnix::e2e {
namespace {

constexpr const char* kFrameAt = "xcb: frame at ";
constexpr const char* kSkipped = "xcb: tick skipped";
constexpr const char* kPut = "xcb: put";
constexpr const char* kOff = "xcb: display off";
constexpr const char* kOn = "xcb: display on";

// The program's trace lines, "tunnix: " taken off.
std::vector<std::string> trace_lines(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    const std::string text = read_file(log).value_or("");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        std::string line = text.substr(at, end - at);
        at = end + 1;
        constexpr std::string_view kPrefix = "tunnix: ";
        if (line.rfind(kPrefix, 0) == 0) line.erase(0, kPrefix.size());
        lines.push_back(std::move(line));
    }
    return lines;
}

bool is(const std::string& line, std::string_view what) { return line.rfind(what, 0) == 0; }

// Lines from `from` on that are `what`, or begin with it.
int count_from(const std::vector<std::string>& lines, size_t from, std::string_view what) {
    int n = 0;
    for (size_t i = from; i < lines.size(); ++i) n += lines[i] == what ? 1 : 0;
    return n;
}
int count_starting(const std::vector<std::string>& lines, size_t from, std::string_view what) {
    int n = 0;
    for (size_t i = from; i < lines.size(); ++i) n += is(lines[i], what) ? 1 : 0;
    return n;
}
// The index of the first line at or after `from` that begins with `what`; npos when none.
size_t find_line(const std::vector<std::string>& lines, size_t from, std::string_view what) {
    for (size_t i = from; i < lines.size(); ++i)
        if (is(lines[i], what)) return i;
    return std::string::npos;
}

// The times of the pictures drawn from line `from` on, by the program's clock, in ms.
std::vector<double> frame_times(const std::vector<std::string>& lines, size_t from) {
    std::vector<double> at;
    for (size_t i = from; i < lines.size(); ++i)
        if (is(lines[i], kFrameAt)) at.push_back(std::strtod(lines[i].c_str() + std::string_view(kFrameAt).size(), nullptr));
    return at;
}

// The nth picture after the rate was found comes no sooner than n refreshes after the first
// (the times are printed to the microsecond).
void expect_at_most_one_a_refresh(const std::vector<double>& at, double hz) {
    const double period_ms = 1000.0 / hz;
    for (size_t n = 1; n < at.size(); ++n)
        ASSERT_GE(at[n] - at[0], double(n) * period_ms - 0.002)
            << "picture " << n << " after the rate was found came before refresh " << n << " at " << hz << " Hz";
}

struct Saver {
    Machine& m;
    std::filesystem::path log;
    Process process;
    Saver(Machine& machine, int size, const std::string& mode = "/s")
        : m(machine), log(machine.scratch() / "trace.log") {
        m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= " + std::to_string(size) + "\nMusic= 0\n");
        StartOptions options;
        options.log = log.string();
        Env env = m.env();
        env.push_back("TUNNIX_TRACE=1");
        process = Process(m.argv(mode), env, options);
    }
    std::vector<std::string> lines() const { return trace_lines(log); }
    // Polls until the trace has at least n lines beginning with `what` after line `from`.
    bool wait_for(std::string_view what, int n, size_t from = 0, milliseconds timeout = 60s) const {
        return wait_until([&] { return count_starting(lines(), from, what) >= n; }, timeout, 20ms);
    }
    std::string said() const { return read_file(log).value_or("").substr(0, 4000); }
};

// Xorg's dummy driver with a 60 Hz mode: the saver (and the module drawing into the root
// window, whose monitor it looks up) finds 60 Hz, puts no picture a tick did not draw, and draws
// the nth picture after it found the rate no sooner than n refreshes after the first, by its own
// clock: at most one a refresh, where every 10 ms tick would be more.
class PacedToTheDisplay : public ::testing::TestWithParam<const char*> {};

TEST_P(PacedToTheDisplay, AtSixtyHertzAtMostOnePictureARefresh) {
    const std::string mode = GetParam();
    Machine m(Program::Linux, 1024, 768, 96, {}, 24, XServerKind::XorgDummy60Hz);
    Saver saver(m, 10, mode);
    ASSERT_TRUE(saver.wait_for("xcb: refresh ", 1)) << saver.said();
    const size_t rate_line = find_line(saver.lines(), 0, "xcb: refresh ");
    ASSERT_TRUE(saver.wait_for(kFrameAt, 150, rate_line)) << saver.said();
    if (mode == "/s") ASSERT_TRUE(m.key("a"));
    else saver.process.signal(SIGTERM);
    ASSERT_TRUE(saver.process.wait_for_exit(m.end_timeout()));

    const std::vector<std::string> lines = saver.lines();
    EXPECT_EQ(lines[rate_line], "xcb: refresh 60.00 Hz: at most one picture a refresh");
    const int drawn = count_starting(lines, 0, kFrameAt);
    const int skipped = count_from(lines, 0, kSkipped);
    const int puts = count_from(lines, 0, kPut);
    EXPECT_LE(puts, drawn) << "a picture put that no tick drew";
    EXPECT_LE(puts, drawn + skipped);
    EXPECT_GE(puts, drawn - 1) << "a drawn tick not put (the last may be cut short by the key)";

    EXPECT_EQ(find_line(lines, rate_line, kOff), std::string::npos) << "the display is on throughout";
    const std::vector<double> at = frame_times(lines, rate_line);
    ASSERT_GE(at.size(), 150u);
    expect_at_most_one_a_refresh(at, 60);
}

INSTANTIATE_TEST_SUITE_P(X, PacedToTheDisplay, ::testing::Values("/s", "--root"),
                         [](const auto& info) { return std::string(info.param[0] == '/' ? "Saver" : "ModuleOnRoot"); });

// A new mode at another rate (RandR's screen change): the saver reads the rate again and
// paces to it.
TEST(RefreshFollowed, ANewModeBringsItsRate) {
    Machine m(Program::Linux, 800, 600, 96, {}, 24, XServerKind::XorgDummy60Hz);
    Saver saver(m, 10);
    ASSERT_TRUE(saver.wait_for("xcb: refresh 60.00 Hz", 1)) << saver.said();
    // 800x600 at exactly 75 Hz: 900 * 630 dots at 42.525 MHz.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"xrandr", "--newmode", "tunnix75", "42.525", "800", "808", "840", "900", "600", "603",
                                   "608", "630"},
          {"xrandr", "--addmode", "DUMMY0", "tunnix75"},
          {"xrandr", "--output", "DUMMY0", "--mode", "tunnix75"}}) {
        const RunResult r = run(args, m.env());
        ASSERT_TRUE(r.finished && r.exit_code == 0) << args[1];
    }
    ASSERT_TRUE(saver.wait_for("xcb: refresh 75.00 Hz", 1)) << saver.said();
    const size_t rate_line = find_line(saver.lines(), 0, "xcb: refresh 75.00 Hz");
    ASSERT_TRUE(saver.wait_for(kFrameAt, 60, rate_line)) << saver.said();
    ASSERT_TRUE(m.key("a"));
    ASSERT_TRUE(saver.process.wait_for_exit(m.end_timeout()));
    expect_at_most_one_a_refresh(frame_times(saver.lines(), rate_line), 75);
}

// The display off: nothing is drawn or put over several slowed ticks, the saver runs on, and
// the display coming back brings a picture.
struct DisplayOff {
    const char* name;
    XServerKind server;
    std::vector<std::string> off, on;  // xset's arguments
    friend void PrintTo(const DisplayOff& c, std::ostream* os) { *os << c.name; }
};

class NothingDrawnWhileTheDisplayIsOff : public ::testing::TestWithParam<DisplayOff> {};

TEST_P(NothingDrawnWhileTheDisplayIsOff, AndTheFirstTickBackDraws) {
    const DisplayOff& c = GetParam();
    Machine m(Program::Linux, 800, 600, 96, {}, 24, c.server);
    if (c.off[0] == "dpms") {
        const RunResult q = run({"xset", "q"}, m.env());
        if (q.output.find("Server does not have the DPMS Extension") != std::string::npos)
            GTEST_SKIP() << "this X server has no DPMS extension";
    }
    Saver saver(m, 10);
    ASSERT_TRUE(saver.wait_for(kPut, 5)) << saver.said();

    ASSERT_TRUE(m.x().xset(c.off));
    ASSERT_TRUE(saver.wait_for(kOff, 1)) << saver.said();
    const size_t off_line = find_line(saver.lines(), 0, kOff);
    // Several ticks while it is off, each slowed and none drawn.
    ASSERT_TRUE(saver.wait_for(kSkipped, 4, off_line)) << saver.said();
    {
        const std::vector<std::string> lines = saver.lines();
        EXPECT_EQ(count_from(lines, off_line, kPut), 0) << "put while the display was off";
        EXPECT_EQ(count_starting(lines, off_line, kFrameAt), 0) << "drawn while the display was off";
        EXPECT_EQ(find_line(lines, off_line, kOn), std::string::npos);
    }
    EXPECT_TRUE(saver.process.running()) << "the saver ended without input";

    ASSERT_TRUE(m.x().xset(c.on));
    ASSERT_TRUE(saver.wait_for(kOn, 1, off_line)) << saver.said();
    const size_t on_line = find_line(saver.lines(), off_line, kOn);
    EXPECT_TRUE(saver.wait_for(kPut, 1, on_line)) << "no picture after the display came back";
    const std::vector<std::string> lines = saver.lines();
    EXPECT_EQ(count_from(lines, off_line, kPut), count_from(lines, on_line, kPut)) << "put while off";
    ASSERT_TRUE(m.key("a"));
    EXPECT_TRUE(saver.process.wait_for_exit(m.end_timeout()));
}

INSTANTIATE_TEST_SUITE_P(
    X, NothingDrawnWhileTheDisplayIsOff,
    ::testing::Values(DisplayOff{"XvfbScreenSaver", XServerKind::Xvfb, {"s", "activate"}, {"s", "reset"}},
                      DisplayOff{"XorgScreenSaver", XServerKind::XorgDummy60Hz, {"s", "activate"}, {"s", "reset"}},
                      DisplayOff{"XorgDpms", XServerKind::XorgDummy60Hz, {"dpms", "force", "off"}, {"dpms", "force", "on"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunnix::e2e
