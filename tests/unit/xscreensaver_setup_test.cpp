// `tunnix --add-to-xscreensaver` on real files: the user's ~/.xscreensaver made, edited, left
// alone the second time, followed through the user's own symlink but never through a planted one.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/xscreensaver_list.h"
#include "linux_services_fixture.h"
#include "platform/posix/xscreensaver_setup.h"

namespace tunnix::posix {
namespace {

using test::names_in;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;
namespace fs = std::filesystem;

// The system list the tests start from: a *programs resource whose entries sit on
// backslash-continued lines and end in an escaped "\n". The first test expects them back as "maze
// --root" and "- GL: \t\t\t\tsuperquadrics --root", so the indent and the trailing tabs are
// dropped but the tabs inside an entry are kept.
const char* const kAppDefaults =
    "! XScreenSaver's defaults\n"
    "*programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\n"
    "*pointerHysteresis:\t10\n";

// A scratch home holding the program at home/bin/tunnix, with the system list beside it, and the
// places add_to_xscreensaver is pointed at. No test touches the real home or the real system
// files.
class XScreenSaverSetup : public ::testing::Test {
protected:
    // The mode is set explicitly because a list that others may write is refused (see the refusal
    // cases). Without the chmod, a permissive umask could make every test fail for a reason it
    // does not check.
    void SetUp() override {
        fs::create_directories(home_ / "bin");
        write_bytes(program(), "#!/bin/sh\n");
        write_bytes(defaults(), kAppDefaults);
        ::chmod(defaults().c_str(), 0644);
        // In the order user file, system list, program, installed module. The installed module
        // under libexec does not exist unless a test creates it, so by default the entry names the
        // program by its full path.
        places_ = {home_ / ".xscreensaver", defaults(), program(), dir_ / "libexec" / "tunnix"};
    }
    fs::path program() const { return home_ / "bin" / "tunnix"; }
    fs::path defaults() const { return dir_ / "XScreenSaver"; }
    // The line expected for the full-path form, e.g. "<scratch>/home/bin/tunnix --root".
    std::string entry() const { return program().string() + " --root"; }
    // Reads the user file afresh on each call, so it always shows what is on disk now rather than
    // an earlier parse.
    std::optional<std::vector<std::string>> list() const {
        return xscreensaver::user_programs(read_bytes(places_.user_file));
    }

    ScratchDir dir_;
    // Initialised from dir_, which works only because dir_ is declared first: members are built in
    // the order they are declared.
    fs::path home_ = dir_ / "home";
    XScreenSaverPlaces places_;
};

// The first run copies the system list into the user file and appends the entry. The second run
// finds the entry, says "already" and touches nothing.
TEST_F(XScreenSaverSetup, MakesTheFileFromTheSystemsListThenLeavesItAlone) {
    const CommandResult first = add_to_xscreensaver(places_);
    EXPECT_EQ(first.status, 0) << first.message;
    EXPECT_NE(first.message.find(entry()), std::string::npos) << first.message;
    EXPECT_EQ(list(), (std::vector<std::string>{"maze --root", "- GL: \t\t\t\tsuperquadrics --root", entry()}));
    struct stat made;
    ASSERT_EQ(::stat(places_.user_file.c_str(), &made), 0);
    // Neither the group-write nor the other-write bit (022) may be set on the file it created.
    EXPECT_EQ(made.st_mode & 022, 0u) << "nobody else may write it";

    const std::string text = read_bytes(places_.user_file);
    const CommandResult second = add_to_xscreensaver(places_);
    EXPECT_EQ(second.status, 0) << second.message;
    EXPECT_NE(second.message.find("already"), std::string::npos) << second.message;
    EXPECT_EQ(read_bytes(places_.user_file), text);
    struct stat after;
    ASSERT_EQ(::stat(places_.user_file.c_str(), &after), 0);
    // Equal bytes alone would not catch a rewrite through a new file renamed over the old one. The
    // inode would change in that case, so comparing it proves no write happened.
    EXPECT_EQ(after.st_ino, made.st_ino) << "not written again";
    // Only the file and bin remain: no backup or temporary file is left behind in home.
    EXPECT_EQ(names_in(home_), (std::vector<std::string>{".xscreensaver", "bin"}));
}

// A user list in the daemon's own format, with other settings around the programs resource and
// mode 0600. The new entry goes after the last one and nothing else moves.
TEST_F(XScreenSaverSetup, AddsToTheUsersListKeepingTheRestAndTheMode) {
    const std::string before = "mode:\t\tone\nselected:\t1\nprograms: maze --root \\n\\\n - qix --root\nlock: False\n";
    write_bytes(places_.user_file, before);
    ::chmod(places_.user_file.c_str(), 0600);
    const CommandResult result = add_to_xscreensaver(places_);
    EXPECT_EQ(result.status, 0) << result.message;
    const std::string after = read_bytes(places_.user_file);
    // Every byte before the old last entry must be unchanged.
    EXPECT_EQ(after.substr(0, after.find(" - qix --root")), before.substr(0, before.find(" - qix --root")));
    // "lock: False\n" is 12 characters, so the line after the list is still the file's last line.
    EXPECT_EQ(after.substr(after.size() - 12), "lock: False\n");
    EXPECT_EQ(list(), (std::vector<std::string>{"maze --root", "- qix --root", entry()}));
    EXPECT_EQ(fs::status(places_.user_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// With the module installed as a symlink where the daemon looks, the entry names it as "tunnix
// --root" rather than by the program's full path.
TEST_F(XScreenSaverSetup, TheInstalledModuleIsNamedAsTheDaemonFindsIt) {
    fs::create_directories(places_.installed_module.parent_path());
    fs::create_symlink(program(), places_.installed_module);
    ASSERT_EQ(add_to_xscreensaver(places_).status, 0);
    EXPECT_EQ(list()->back(), "tunnix --root");
}

// Each case must fail with status 1, say "not changed" and leave the home listing exactly as it
// was.
TEST_F(XScreenSaverSetup, RefusesWhatItCannotDoWithoutWriting) {
    struct Case {
        const char* name;
        void (*arrange)(XScreenSaverPlaces&);
    };
    const Case cases[] = {
        {"no system list", [](XScreenSaverPlaces& p) { fs::remove(p.system_defaults); }},
        {"a system list others may write", [](XScreenSaverPlaces& p) { ::chmod(p.system_defaults.c_str(), 0666); }},
        {"a program path the list cannot hold",
         [](XScreenSaverPlaces& p) { p.program = p.program.parent_path() / "my saver" / "tunnix"; }},
        {"a folder in the file's place", [](XScreenSaverPlaces& p) { fs::create_directory(p.user_file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scratch directory per case, so one case's arrange step cannot leak into the
        // next.
        ScratchDir dir;
        const fs::path home = dir / "home";
        fs::create_directories(home);
        write_bytes(dir / "XScreenSaver", kAppDefaults);
        ::chmod((dir / "XScreenSaver").c_str(), 0644);
        // The installed module is dir/"none", which is never created, so every case takes the
        // full-path form. The third case puts a space into that path.
        XScreenSaverPlaces places{home / ".xscreensaver", dir / "XScreenSaver", dir / "tunnix", dir / "none"};
        c.arrange(places);
        const std::vector<std::string> before = names_in(home);
        const CommandResult result = add_to_xscreensaver(places);
        EXPECT_EQ(result.status, 1) << result.message;
        EXPECT_NE(result.message.find("not changed"), std::string::npos) << result.message;
        EXPECT_EQ(names_in(home), before);
    }
}

// A relative link the user made into their own dotfiles. The entry is written into the target, and
// the link stays a link instead of being replaced by a plain file.
TEST_F(XScreenSaverSetup, FollowsTheUsersOwnSymlink) {
    fs::create_directories(home_ / "dotfiles");
    write_bytes(home_ / "dotfiles" / "xscreensaver", "programs: maze --root\n");
    fs::create_symlink("dotfiles/xscreensaver", places_.user_file);
    ASSERT_EQ(add_to_xscreensaver(places_).status, 0);
    EXPECT_TRUE(fs::is_symlink(places_.user_file));
    EXPECT_EQ(list(), (std::vector<std::string>{"maze --root", entry()}));
}

// A link owned by another user (uid 65534) in a home that everyone may write: add_to_xscreensaver
// must refuse with "not followed", leave the target's text alone and keep the link.
TEST_F(XScreenSaverSetup, NeverWritesThroughAPlantedSymlink) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const std::string kept = "the user's own text\n";
    write_bytes(home_ / "notes", kept);
    fs::create_symlink(home_ / "notes", places_.user_file);
    // lchown changes the owner of the link itself, not of notes, which stays the user's.
    ASSERT_EQ(::lchown(places_.user_file.c_str(), 65534, 65534), 0);
    // A world-writable home is where another user could have planted the link.
    ASSERT_EQ(::chmod(home_.c_str(), 0777), 0);
    const CommandResult result = add_to_xscreensaver(places_);
    EXPECT_EQ(result.status, 1) << result.message;
    EXPECT_NE(result.message.find("not followed"), std::string::npos) << result.message;
    EXPECT_EQ(read_bytes(home_ / "notes"), kept);
    EXPECT_TRUE(fs::is_symlink(places_.user_file));
    EXPECT_EQ(names_in(home_), (std::vector<std::string>{".xscreensaver", "bin", "notes"}));
}

}  // namespace
}  // namespace tunnix::posix
