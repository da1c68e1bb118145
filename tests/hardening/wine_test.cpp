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
#include "machine.h"
#include "profile_model.h"
#include "start_together.h"

namespace tunnix::hardening {
namespace {

using e2e::Machine;
using e2e::Process;
using e2e::Program;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// wine's first start in a fresh prefix copy takes seconds, more with twenty at once.
constexpr milliseconds kStart{120000};

bool all_black(const e2e::Image& shot) {
    return !shot.empty() && std::all_of(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) { return p == 0; });
}

const e2e::FrameView kSize0{{280, 210, 240, 180}};

std::string quiet_size0() { return "[Screen Saver.Tunnix]\r\nSize=0\r\nMusic=0\r\n"; }

// ---- Copies started together, and a copy killed ----------------------------------------------

TEST(WineRace, TwentyCopiesStartedAtOnceOneRunsTheOthersEndAtOnce) {
    Machine m(Program::Win64);
    m.write_settings(quiet_size0());
    // wineserver is started once beforehand, so that the copies race for the program's own
    // flag, not for starting wine.
    e2e::run({"/usr/lib/wine/wineserver", "-p"}, m.env(), m.end_timeout());
    StartTogether copies(20, m.argv("/s"), m.env());
    ASSERT_EQ(copies.copies(), 20);
    copies.release();
    e2e::wait_until([&] { return copies.running() <= 1; }, kStart, 20ms);
    ASSERT_EQ(copies.running(), 1) << "exactly one copy runs";
    EXPECT_EQ(copies.ended_cleanly(), 19);
    const e2e::ExpectedFrames frames(kSize0);
    ASSERT_TRUE(frames.loaded());
    EXPECT_GE(m.wait_for_cell(frames, kStart), 0) << "and it shows the saver";
    EXPECT_TRUE(e2e::holds_throughout([&] { return copies.running() == 1; }, 1s)) << "and keeps running";
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    e2e::wait_until([&] { return copies.running() == 0; }, m.end_timeout(), 10ms);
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
    Machine m(Program::Win64);
    m.write_settings(quiet_size0());
    const e2e::ExpectedFrames frames(kSize0);
    ASSERT_TRUE(frames.loaded());
    Process first = m.start("/s");
    if (GetParam().after.count() < 0)
        ASSERT_GE(m.wait_for_cell(frames, kStart), 0);
    else
        std::this_thread::sleep_for(GetParam().after);  // the moment of the kill, not a wait
    first.kill_and_reap();

    Process next = m.start("/s");
    EXPECT_GE(m.wait_for_cell(frames, kStart), 0) << "the next copy runs the saver";
    EXPECT_TRUE(next.running());
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    ASSERT_TRUE(next.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(next.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, WineKilledCopy,
                         ::testing::Values(KillMoment{"WhileStarting", 1500ms}, KillMoment{"WhileShowing", -1ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Hostile settings files ------------------------------------------------------------------

class WineHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(WineHostile, RunModeComesUpSanelyAndEndsOnAKey) {
    const HostileCase& c = GetParam();
    Machine m(Program::Win64);
    m.write_settings(c.file());
    Process saver = m.start("/s");
    switch (c.screen) {
        case Screen::Frame: {
            const e2e::ExpectedFrames frames(e2e::FrameView{{c.box.x, c.box.y, c.box.width, c.box.height}});
            ASSERT_TRUE(frames.loaded());
            const int cell = m.wait_for_cell(frames, kStart);
            ASSERT_GE(cell, 0) << "a cell, exactly in its box";
            EXPECT_GE(m.wait_for_cell(frames, 10s, cell), 0) << "and the picture moves";
            break;
        }
        case Screen::Black:
            ASSERT_TRUE(m.wait_for_saver_window());
            // Nothing is ever drawn: checked all along, not once after a pause.
            EXPECT_TRUE(e2e::holds_throughout([&] { return all_black(m.x().screenshot()); }, 1s, 50ms));
            break;
        case Screen::NotBlack:
            ASSERT_TRUE(m.wait_for_saver_window());
            EXPECT_TRUE(e2e::wait_until([&] { return !all_black(m.x().screenshot()); }, kStart))
                << "the enlargement fills the screen";
            break;
    }
    EXPECT_TRUE(saver.running());
    ASSERT_TRUE(m.x().xdotool({"key", "a"}));
    ASSERT_TRUE(saver.wait_for_exit(m.end_timeout())) << "a key still ends it";
    EXPECT_EQ(saver.exit_code(), 0);
}

TEST_P(WineHostile, TheDialogComesUpAndEnterWritesItsClampedValues) {
    const HostileCase& c = GetParam();
    Machine m(Program::Win64);
    m.write_settings(c.file());
    Process dialog = m.start("/c");
    ASSERT_TRUE(m.wait_for_dialog());
    ASSERT_TRUE(m.type({"Return"}));
    ASSERT_TRUE(dialog.wait_for_exit(60s)) << "Enter ends the dialog";
    EXPECT_EQ(dialog.exit_code(), 0);
    // wine keeps a profile in memory and writes it back when the last user has gone.
    m.wine()->wait_for_server(60s);
    const std::string after = m.settings_text().value_or("");
    EXPECT_EQ(fuzz::read_int(after, "Screen Saver.Tunnix", "Speed", -99), c.speed);
    EXPECT_EQ(fuzz::read_int(after, "Screen Saver.Tunnix", "Size", -99), c.size);
    EXPECT_EQ(fuzz::read_int(after, "Screen Saver.Tunnix", "Music", -99), c.music);
}

INSTANTIATE_TEST_SUITE_P(Settings, WineHostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunnix::hardening
