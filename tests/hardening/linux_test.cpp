// The Linux program's settings folder when it cannot take the save: full, read-only, or
// without /proc. The cases every program shares are in every_program_test.cpp.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "private_mounts.h"
#include "platform/posix/profile_file.h"
#include "settings/ini_text.h"
#include "machine.h"

namespace tunnix::hardening {
namespace {

namespace fs = std::filesystem;
using e2e::Machine;
using e2e::Process;
using e2e::Program;
using namespace std::chrono_literals;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using e2e::entries_in;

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

// A save the disk cannot take is said, the dialog stays with its values, and Escape still ends
// it; the old file stays whole.
TEST_P(SaveWithoutRoom, TheFailedSaveIsSaidAndTheFileStays) {
    Machine s(Program::Linux);
    const std::string before = others_settings(GetParam().file_size);
    const Unmount unmount{s.settings_dir()};
    prepare(s.settings_dir(), GetParam(), before);
    const int entries = entries_in(s.settings_dir());
    Process p = s.start("/c");
    ASSERT_TRUE(s.wait_for_dialog());
    ASSERT_TRUE(s.type({"Tab", "Tab", "Left", "Tab", "Right", "Tab", "space", "Return"}));
    ASSERT_TRUE(s.wait_for_save_failed_message().has_value()) << "no word that the settings were not saved";
    EXPECT_TRUE(p.running()) << "the dialog ended as if the settings were saved";
    ASSERT_TRUE(s.dismiss_message());
    ASSERT_TRUE(s.type({"Escape"}));
    EXPECT_TRUE(p.wait_for_exit(s.end_timeout()));
    EXPECT_EQ(p.exit_code(), 0);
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

}  // namespace
}  // namespace tunnix::hardening
