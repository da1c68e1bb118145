// The 64-bit Windows build under wine64 against what a user can put in its way: twenty copies
// started at once, a copy killed with SIGKILL, and hostile settings files, in run mode and in
// the setup dialog.

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "hostile_settings.h"
#include "profile_model.h"
#include "start_together.h"
#include "support.h"
#include "wine_machine.h"

namespace tunnix::hardening {
namespace {

using e2e::Child;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// wine's first start in a fresh prefix copy takes seconds, more with twenty at once.
constexpr milliseconds kStart{120000};
constexpr milliseconds kEnd{10000};
const std::string kDialogTitle = "Tunnix Screen Saver Setup";

std::string read_all(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool all_black(const e2e::Image& shot) {
    return std::all_of(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
}

// Polls screenshots until the box shows a cell of the sheet other than `not_this`; -1 at the timeout.
int shown_cell(WineMachine& m, const e2e::ExpectedFrames& frames, e2e::Rect box, milliseconds timeout,
               int not_this = -1) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto shot = m.screenshot()) {
            const int cell = frames.match(*shot, box);
            if (cell >= 0 && cell != not_this && e2e::non_black_outside(*shot, box) == 0) return cell;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

const e2e::Rect kSize0{280, 210, 240, 180};

std::string quiet_size0() { return "[Screen Saver.Tunnix]\r\nSize=0\r\nMusic=0\r\n"; }

// ---- Copies started together, and a copy killed ----------------------------------------------

TEST(WineRace, TwentyCopiesStartedAtOnceOneRunsTheOthersEndAtOnce) {
    WineMachine m(800, 600);
    e2e::write_file(m.control_ini(), quiet_size0());
    // wineserver is started once beforehand, so that the copies race for the program's own
    // flag, not for starting wine.
    e2e::run({"/usr/lib/wine/wineserver", "-p"}, m.env(), kEnd);
    StartTogether copies(20, m.saver_argv("/s"), m.env());
    ASSERT_EQ(copies.copies(), 20);
    copies.release();
    const auto deadline = std::chrono::steady_clock::now() + kStart;
    while (copies.running() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(copies.running(), 1) << "exactly one copy runs";
    EXPECT_EQ(copies.ended_cleanly(), 19);
    const e2e::ExpectedFrames frames(TUNNIX_FRAME_SHEET, 240, 180, 240, 180);
    ASSERT_TRUE(frames.loaded());
    EXPECT_GE(shown_cell(m, frames, kSize0, kStart), 0) << "and it shows the saver";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(copies.running(), 1) << "and keeps running";
    ASSERT_TRUE(m.xdotool({"key", "space"}));
    const auto end = std::chrono::steady_clock::now() + kEnd;
    while (copies.running() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(copies.running(), 0);
    EXPECT_EQ(copies.ended_cleanly(), 20);
}

struct KillMoment {
    const char* name;
    milliseconds after;  // after the start; -1: once the saver shows
    friend void PrintTo(const KillMoment& c, std::ostream* os) { *os << c.name; }
};

class WineKilledCopy : public ::testing::TestWithParam<KillMoment> {};

TEST_P(WineKilledCopy, LeavesNothingThatStopsTheNextStart) {
    WineMachine m(800, 600);
    e2e::write_file(m.control_ini(), quiet_size0());
    const e2e::ExpectedFrames frames(TUNNIX_FRAME_SHEET, 240, 180, 240, 180);
    ASSERT_TRUE(frames.loaded());
    Child first = m.start_saver("/s");
    if (GetParam().after.count() < 0)
        ASSERT_GE(shown_cell(m, frames, kSize0, kStart), 0);
    else
        std::this_thread::sleep_for(GetParam().after);
    e2e::stop(first);

    Child next = m.start_saver("/s");
    EXPECT_GE(shown_cell(m, frames, kSize0, kStart), 0) << "the next copy runs the saver";
    EXPECT_TRUE(e2e::running(next));
    ASSERT_TRUE(m.xdotool({"key", "space"}));
    const auto code = e2e::wait_exit(next, kEnd);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, WineKilledCopy,
                         ::testing::Values(KillMoment{"WhileStarting", 1500ms}, KillMoment{"WhileShowing", -1ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Hostile settings files ------------------------------------------------------------------

class WineHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(WineHostile, RunModeComesUpSanelyAndEndsOnAKey) {
    const HostileCase& c = GetParam();
    WineMachine m(800, 600);
    e2e::write_file(m.control_ini(), c.file());
    Child saver = m.start_saver("/s");
    switch (c.screen) {
        case Screen::Frame: {
            const e2e::Rect box{c.box.x, c.box.y, c.box.width, c.box.height};
            const e2e::ExpectedFrames frames(TUNNIX_FRAME_SHEET, box.width, box.height, box.width, box.height);
            ASSERT_TRUE(frames.loaded());
            const int cell = shown_cell(m, frames, box, kStart);
            ASSERT_GE(cell, 0) << "a cell, exactly in its box";
            EXPECT_GE(shown_cell(m, frames, box, 10s, cell), 0) << "and the picture moves";
            break;
        }
        case Screen::Black: {
            ASSERT_TRUE(m.wait_for_window("Form1", kStart));
            std::this_thread::sleep_for(1s);
            const auto shot = m.screenshot();
            ASSERT_TRUE(shot.has_value());
            EXPECT_TRUE(all_black(*shot));
            break;
        }
        case Screen::NotBlack: {
            ASSERT_TRUE(m.wait_for_window("Form1", kStart));
            EXPECT_TRUE(e2e::wait_until(
                [&] {
                    auto shot = m.screenshot();
                    return shot && !all_black(*shot);
                },
                15s))
                << "the enlargement fills the screen";
            break;
        }
    }
    EXPECT_TRUE(e2e::running(saver));
    ASSERT_TRUE(m.xdotool({"key", "a"}));
    const auto code = e2e::wait_exit(saver, kEnd);
    ASSERT_TRUE(code.has_value()) << "a key still ends it";
    EXPECT_EQ(*code, 0);
}

TEST_P(WineHostile, TheDialogComesUpAndEnterWritesItsClampedValues) {
    const HostileCase& c = GetParam();
    WineMachine m(800, 600);
    e2e::write_file(m.control_ini(), c.file());
    m.xdotool({"mousemove", "380", "300"});
    Child dialog = m.start_saver("/c");
    ASSERT_TRUE(m.wait_for_window(kDialogTitle, kStart));
    ASSERT_TRUE(m.xdotool({"key", "Return"}));
    const auto code = e2e::wait_exit(dialog, 60s);
    ASSERT_TRUE(code.has_value()) << "Enter ends the dialog";
    EXPECT_EQ(*code, 0);
    // wine keeps a profile in memory and writes it back when the last user has gone.
    e2e::run({"/usr/lib/wine/wineserver", "-w"}, m.env(), 60s);
    const std::string after = read_all(m.control_ini());
    EXPECT_EQ(fuzz::read_int(after, "Screen Saver.Tunnix", "Speed", -99), c.speed);
    EXPECT_EQ(fuzz::read_int(after, "Screen Saver.Tunnix", "Size", -99), c.size);
    EXPECT_EQ(fuzz::read_int(after, "Screen Saver.Tunnix", "Music", -99), c.music);
}

INSTANTIATE_TEST_SUITE_P(Settings, WineHostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunnix::hardening
