// Every program against what a user can put in its way: twenty copies started at once, a copy
// killed with SIGKILL, and hostile settings files in run mode and in the setup dialog. One
// case table, run on the Linux build and on both Windows builds under wine
// (tests/e2e/shared/every_program.h); each test runs the real program on its own Xvfb.

#include <signal.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "every_program.h"
#include "hostile_settings.h"
#include "profile_model.h"
#include "settings/settings.h"
#include "start_together.h"

namespace tunnix::hardening {
namespace {

using e2e::Machine;
using e2e::OnEveryProgram;
using e2e::Process;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

const e2e::FrameView kSize0{{280, 210, 240, 180}};

bool all_black(const e2e::Image& shot) {
    return shot.width > 0 && std::all_of(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) { return p == 0; });
}

std::string quiet_size0() { return "[Screen Saver.Tunnix]\r\nSpeed= 1\r\nSize= 0\r\nMusic= 0\r\n"; }

// ---- Copies started together, and a copy killed ----------------------------------------------

struct Crowd {
    const char* name;
    int copies;
    friend void PrintTo(const Crowd& c, std::ostream* os) { *os << c.name; }
};

using Race = OnEveryProgram<Crowd>;

TEST_P(Race, CopiesStartedAtOnceOneRunsTheOthersEndAtOnce) {
    const int n = which().copies;
    Machine m(program());
    m.write_settings(quiet_size0());
    // wineserver is started once beforehand, so that the copies race for the program's own
    // flag, not for starting wine.
    if (m.wine()) e2e::run({"/usr/lib/wine/wineserver", "-p"}, m.env(), m.end_timeout());
    StartTogether copies(n, m.argv("/s"), m.env());
    ASSERT_EQ(copies.copies(), n);
    copies.release();
    e2e::wait_until([&] { return copies.running() <= 1; }, m.start_timeout(), 20ms);
    ASSERT_EQ(copies.running(), 1) << "exactly one copy runs";
    EXPECT_EQ(copies.ended_cleanly(), n - 1) << copies.unclean();
    const e2e::ExpectedFrames frames(kSize0);
    ASSERT_TRUE(frames.loaded());
    EXPECT_GE(m.wait_for_cell(frames, m.start_timeout()), 0) << "and it shows the saver";
    EXPECT_TRUE(e2e::holds_throughout([&] { return copies.running() == 1; }, 1s)) << "and keeps running";
    int saver_windows = 0;
    for (const e2e::TopLevel& w : m.x().windows()) saver_windows += w.title == e2e::saver_caption();
    EXPECT_EQ(saver_windows, 1);
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    e2e::wait_until([&] { return copies.running() == 0; }, m.end_timeout(), 10ms);
    EXPECT_EQ(copies.running(), 0);
    EXPECT_EQ(copies.ended_cleanly(), n) << copies.unclean();
}

TUNNIX_E2E_ON_EVERY_PROGRAM(Race, ::testing::Values(Crowd{"Twenty", 20}));

struct KillMoment {
    const char* name;
    milliseconds after;  // after the start; -1: once the saver shows
    friend void PrintTo(const KillMoment& c, std::ostream* os) { *os << c.name; }
};

// From the first instant to a running saver: Qt or wine still loading at the early moments.
const KillMoment kKillMoments[] = {
    {"AtOnce", 0ms}, {"After40ms", 40ms}, {"After150ms", 150ms}, {"After1500ms", 1500ms}, {"WhileShowing", -1ms},
};

using KilledCopy = OnEveryProgram<KillMoment>;

TEST_P(KilledCopy, LeavesNothingThatStopsTheNextStart) {
    Machine m(program());
    m.write_settings(quiet_size0());
    const e2e::ExpectedFrames frames(kSize0);
    ASSERT_TRUE(frames.loaded());
    {
        Process first = m.start("/s");
        if (which().after.count() < 0)
            ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
        else
            std::this_thread::sleep_for(which().after);  // the moment of the kill, not a wait
        first.kill_and_reap();
        if (which().after.count() < 0) {
            EXPECT_TRUE(first.killed_by_signal()) << "the running saver was killed";
        }
    }
    Process next = m.start("/s");
    EXPECT_GE(m.wait_for_cell(frames, m.start_timeout()), 0) << "the next copy runs the saver";
    EXPECT_TRUE(next.stays_running(1s));
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    ASSERT_TRUE(next.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(next.exit_code(), 0);
}

TUNNIX_E2E_ON_EVERY_PROGRAM(KilledCopy, ::testing::ValuesIn(kKillMoments));

// ---- Hostile settings files ------------------------------------------------------------------

using Hostile = OnEveryProgram<HostileCase>;

TEST_P(Hostile, RunModeComesUpSanelyAndEndsOnAKey) {
    const HostileCase& c = which();
    Machine m(program());
    m.write_settings(c.file());
    Process saver = m.start("/s");
    switch (c.screen) {
        case Screen::Frame: {
            const e2e::ExpectedFrames frames(e2e::FrameView{{c.box.x, c.box.y, c.box.width, c.box.height}});
            ASSERT_TRUE(frames.loaded());
            const int cell = m.wait_for_cell(frames, m.start_timeout());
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
            EXPECT_TRUE(e2e::wait_until([&] { return !all_black(m.x().screenshot()); }, m.start_timeout()))
                << "the enlargement fills the screen";
            break;
    }
    EXPECT_TRUE(saver.stays_running(500ms));
    ASSERT_TRUE(m.x().xdotool({"key", "a"}));
    ASSERT_TRUE(saver.wait_for_exit(m.end_timeout())) << "a key still ends it";
    EXPECT_EQ(saver.exit_code(), 0);
}

// Every line but the three keys' is still in `after`, in order, byte for byte; at most a blank
// line, the header and three keys are added.
void expect_other_lines_kept(const std::string& before, const std::string& after) {
    std::vector<size_t> replaced;
    for (const char* key : {"Speed", "Size", "Music"})
        if (auto e = fuzz::find_entry(before, kSettingsSection, key)) replaced.push_back(e->line);
    const auto old_lines = fuzz::raw_lines(before);
    const auto new_lines = fuzz::raw_lines(after);
    size_t j = 0, missing = 0;
    for (size_t i = 0; i < old_lines.size(); ++i) {
        if (std::find(replaced.begin(), replaced.end(), i) != replaced.end()) continue;
        const bool last_unterminated = i + 1 == old_lines.size() && old_lines[i].bytes.back() != '\n';
        while (j < new_lines.size() && new_lines[j].bytes != old_lines[i].bytes &&
               !(last_unterminated && new_lines[j].bytes.starts_with(old_lines[i].bytes)))
            ++j;
        if (j == new_lines.size()) {
            ++missing;
            break;
        }
        ++j;
    }
    EXPECT_EQ(missing, 0u) << "a line that was not ours went missing or changed";
    EXPECT_LE(new_lines.size(), old_lines.size() + 5) << "at most a blank line, the header and three keys added";
}

TEST_P(Hostile, TheDialogComesUpAndEnterWritesItsClampedValues) {
    const HostileCase& c = which();
    Machine m(program());
    const std::string before = c.file();
    m.write_settings(before);
    Process dialog = m.start("/c");
    ASSERT_TRUE(m.wait_for_dialog());
    ASSERT_TRUE(m.type({"Return"}));
    ASSERT_TRUE(dialog.wait_for_exit(m.start_timeout())) << "Enter ends the dialog";
    EXPECT_EQ(dialog.exit_code(), 0);
    // wine keeps a profile in memory and writes it back when the last user has gone.
    if (m.wine()) m.wine()->wait_for_server(60s);
    const std::string after = m.settings_text().value_or("");
    EXPECT_EQ(fuzz::read_int(after, kSettingsSection, "Speed", -99), c.speed);
    EXPECT_EQ(fuzz::read_int(after, kSettingsSection, "Size", -99), c.size);
    EXPECT_EQ(fuzz::read_int(after, kSettingsSection, "Music", -99), c.music);
    // The Linux settings file is ours to write; under wine, wine's profile code writes it.
    if (!m.windows()) expect_other_lines_kept(before, after);
}

TUNNIX_E2E_ON_EVERY_PROGRAM(Hostile, ::testing::ValuesIn(hostile_cases()));

}  // namespace
}  // namespace tunnix::hardening
