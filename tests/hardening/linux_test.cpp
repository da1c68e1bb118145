// The Linux program against what a user can put in its way: a settings folder that is full or
// read-only, twenty copies started at once, a copy killed with SIGKILL, and hostile settings
// files. Each test runs the real program on its own Xvfb (the end-to-end tests' machine).

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "hostile_settings.h"
#include "private_mounts.h"
#include "profile_model.h"
#include "platform/posix/profile_file.h"
#include "settings/ini_text.h"
#include "machine.h"
#include "settings/settings.h"
#include "setup/setup_form.h"
#include "start_together.h"

namespace tunnix::hardening {
namespace {

namespace fs = std::filesystem;
using e2e::Machine;
using e2e::Process;
using e2e::Program;
using e2e::Rect;
using namespace std::chrono_literals;

const e2e::FrameView kSize0{{280, 210, 240, 180}};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using e2e::entries_in;

bool all_black(const e2e::Image& shot) {
    return shot.width > 0 && std::all_of(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) { return p == 0; });
}

std::string quiet(int size) { return "[Screen Saver.Tunnix]\nSpeed= 1\nSize= " + std::to_string(size) + "\nMusic= 0\n"; }

// ---- A settings folder that cannot take the save -------------------------------------------

struct NoRoom {
    const char* name;
    int pages_left;    // -1: the folder is read-only instead
    size_t file_size;  // about this many bytes of other programs' settings
    friend void PrintTo(const NoRoom& c, std::ostream* os) { *os << c.name; }
};

const NoRoom kNoRoom[] = {
    {"FullFileSystem", 0, 300},
    {"RoomForPartOfTheNewFile", 1, 12000},
    {"ReadOnlyFileSystem", -1, 300},
};

std::string others_settings(size_t size) {
    std::string text = "[Desktop]\r\nWallpaper=(None)\r\n\r\n[Screen Saver.Tunnix]\r\nSpeed= 4\r\nSize= 2\r\nMusic= 1\r\n";
    for (int i = 0; text.size() < size; ++i) text += "\r\n[Screen Saver.Other" + std::to_string(i) + "]\r\nText=Hello\r\n";
    return text;
}

struct Unmount {
    fs::path dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
};

// Mounts a tmpfs at dir holding control.ini, then leaves it without room.
void prepare(const fs::path& dir, const NoRoom& c, const std::string& content) {
    ASSERT_TRUE(mount_tmpfs(dir, "256k"));
    std::ofstream(dir / "control.ini", std::ios::binary) << content;
    if (c.pages_left < 0)
        ASSERT_TRUE(make_read_only(dir));
    else
        ASSERT_TRUE(fill(dir, c.pages_left));
}

class SaveWithoutRoom : public ::testing::TestWithParam<NoRoom> {
protected:
    void SetUp() override {
        if (!enter_private_mounts()) GTEST_SKIP() << "no private mount namespace here";
    }
};

TEST_P(SaveWithoutRoom, TheWriteFailsAndLeavesTheOldFile) {
    e2e::TempDir temp;
    const fs::path dir = temp.path() / "tunnix";
    const std::string before = others_settings(GetParam().file_size);
    const Unmount unmount{dir};
    prepare(dir, GetParam(), before);
    const int entries = entries_in(dir);
    for (const char* key : {"Speed", "Size", "Music"})
        EXPECT_FALSE(posix::profile::write_string(dir / "control.ini", "Screen Saver.Tunnix", key, " 9")) << key;
    EXPECT_EQ(read_all(dir / "control.ini"), before);
    EXPECT_EQ(entries_in(dir), entries) << "a temp file was left behind";
}

TEST_P(SaveWithoutRoom, TheDialogStillEndsOnEnterAndTheFileStays) {
    Machine s(Program::Linux);
    const std::string before = others_settings(GetParam().file_size);
    const Unmount unmount{s.settings_dir()};
    prepare(s.settings_dir(), GetParam(), before);
    const int entries = entries_in(s.settings_dir());
    Process p = s.start("/c");
    ASSERT_TRUE(s.wait_for_dialog());
    ASSERT_TRUE(s.type({"Tab", "Tab", "Left", "Tab", "Right", "Tab", "space", "Return"}));
    EXPECT_TRUE(p.wait_for_exit(s.end_timeout()));
    EXPECT_EQ(p.exit_code(), 0) << "the program ends as after any OK";
    EXPECT_EQ(s.settings_text(), before);
    EXPECT_EQ(entries_in(s.settings_dir()), entries) << "a temp file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Settings, SaveWithoutRoom, ::testing::ValuesIn(kNoRoom),
                         [](const auto& info) { return std::string(info.param.name); });

// The save first writes an unnamed file and names it through /proc; without /proc it must
// still save, through a temp file named from the start. The child hides /proc in its own mount
// namespace, so the rest of this process keeps it.
TEST(SaveWithoutProc, TheSaveStillReplacesTheFileAndLeavesNothingElse) {
    e2e::TempDir temp;
    const fs::path dir = temp.path();
    const std::string before = others_settings(300);
    std::ofstream(dir / "control.ini", std::ios::binary) << before;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tunnix-no-proc", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") != 0)
            ::_exit(3);
        if (fs::exists("/proc/self/fd")) ::_exit(4);
        ::_exit(posix::profile::write_string(dir / "control.ini", "Screen Saver.Tunnix", "Size", " 9") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot hide /proc here (needs root)";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed";
    EXPECT_EQ(read_all(dir / "control.ini"),
              ini::write_string_to_text(before, "Screen Saver.Tunnix", "Size", " 9"));
    EXPECT_EQ(entries_in(dir), 1) << "a temp file was left behind";
}

// ---- Copies started together, and a copy killed ----------------------------------------------

TEST(Race, TwentyCopiesStartedAtOnceOneRunsTheOthersEndAtOnce) {
    Machine s(Program::Linux);
    s.write_settings(quiet(0));
    StartTogether copies(20, s.argv("/s"), s.env());
    ASSERT_EQ(copies.copies(), 20);
    copies.release();
    e2e::wait_until([&] { return copies.running() <= 1; }, s.start_timeout());
    ASSERT_EQ(copies.running(), 1) << "exactly one copy runs";
    EXPECT_EQ(copies.ended_cleanly(), 19);
    EXPECT_GE(s.wait_for_cell(e2e::ExpectedFrames(kSize0), s.start_timeout()), 0) << "and it shows the saver";
    EXPECT_TRUE(e2e::holds_throughout([&] { return copies.running() == 1; }, 1s)) << "and keeps running";
    int saver_windows = 0;
    for (const e2e::TopLevel& w : s.x().windows()) saver_windows += w.title == e2e::saver_caption();
    EXPECT_EQ(saver_windows, 1);
    ASSERT_TRUE(s.x().xdotool({"key", "space"}));
    e2e::wait_until([&] { return copies.running() == 0; }, s.end_timeout());
    EXPECT_EQ(copies.running(), 0);
    EXPECT_EQ(copies.ended_cleanly(), 20);
}

struct KillMoment {
    const char* name;
    std::chrono::milliseconds after;  // after the start; -1: once the saver shows
    friend void PrintTo(const KillMoment& c, std::ostream* os) { *os << c.name; }
};

class KilledCopy : public ::testing::TestWithParam<KillMoment> {};

TEST_P(KilledCopy, LeavesNothingThatStopsTheNextStart) {
    Machine s(Program::Linux);
    s.write_settings(quiet(0));
    const e2e::ExpectedFrames frames(kSize0);
    {
        Process first = s.start("/s");
        if (GetParam().after.count() < 0)
            ASSERT_GE(s.wait_for_cell(frames, s.start_timeout()), 0);
        else
            std::this_thread::sleep_for(GetParam().after);  // the moment of the kill, not a wait
        first.kill_and_reap();
        EXPECT_TRUE(first.killed_by_signal() || GetParam().after.count() >= 0);
    }
    Process next = s.start("/s");
    EXPECT_GE(s.wait_for_cell(frames, s.start_timeout()), 0) << "the next copy runs the saver";
    EXPECT_TRUE(next.stays_running(1s));
    ASSERT_TRUE(s.x().xdotool({"key", "space"}));
    EXPECT_TRUE(next.wait_for_exit(s.end_timeout()));
    EXPECT_EQ(next.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledCopy,
                         ::testing::Values(KillMoment{"AtOnce", 0ms}, KillMoment{"WhileStarting", 40ms},
                                           KillMoment{"WhileLoadingQt", 150ms}, KillMoment{"WhileShowing", -1ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Hostile settings files ------------------------------------------------------------------

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, RunModeComesUpSanelyAndEndsOnAKey) {
    const HostileCase& c = GetParam();
    Machine s(Program::Linux);
    s.write_settings(c.file());
    Process saver = s.start("/s");
    switch (c.screen) {
        case Screen::Frame: {
            const e2e::ExpectedFrames frames(e2e::FrameView{{c.box.x, c.box.y, c.box.width, c.box.height}});
            const int cell = s.wait_for_cell(frames, s.start_timeout());
            ASSERT_GE(cell, 0) << "a cell, exactly in its box";
            EXPECT_GE(s.wait_for_cell(frames, 10s, cell), 0) << "and the picture moves";
            break;
        }
        case Screen::Black:
            ASSERT_TRUE(s.wait_for_saver_window());
            // Nothing is ever drawn: checked all along, not once after a pause.
            EXPECT_TRUE(e2e::holds_throughout([&] { return all_black(s.x().screenshot()); }, 1s, 50ms));
            break;
        case Screen::NotBlack:
            ASSERT_TRUE(s.wait_for_saver_window());
            EXPECT_TRUE(e2e::wait_until([&] { return !all_black(s.x().screenshot()); }, s.start_timeout()))
                << "the enlargement fills the screen";
            break;
    }
    EXPECT_TRUE(saver.stays_running(500ms));
    ASSERT_TRUE(s.x().xdotool({"key", "a"}));
    EXPECT_TRUE(saver.wait_for_exit(s.end_timeout())) << "a key still ends it";
    EXPECT_EQ(saver.exit_code(), 0);
}

TEST_P(Hostile, TheDialogComesUpAndEnterWritesItsClampedValues) {
    const HostileCase& c = GetParam();
    Machine s(Program::Linux);
    const std::string before = c.file();
    s.write_settings(before);
    Process p = s.start("/c");
    ASSERT_TRUE(s.wait_for_dialog());
    ASSERT_TRUE(s.type({"Return"}));
    EXPECT_TRUE(p.wait_for_exit(s.start_timeout()));
    EXPECT_EQ(p.exit_code(), 0);
    const std::string after = s.settings_text().value_or("");
    EXPECT_EQ(fuzz::read_int(after, kSettingsSection, "Speed", -99), c.speed);
    EXPECT_EQ(fuzz::read_int(after, kSettingsSection, "Size", -99), c.size);
    EXPECT_EQ(fuzz::read_int(after, kSettingsSection, "Music", -99), c.music);

    // Every line but the three keys' is still there, in order, byte for byte.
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

INSTANTIATE_TEST_SUITE_P(Settings, Hostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunnix::hardening
