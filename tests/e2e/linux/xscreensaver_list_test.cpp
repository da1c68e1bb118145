// `tunnix --add-to-xscreensaver` as a fresh unprivileged user: under a running daemon that
// started with no ~/.xscreensaver, the command makes the user's list from the system's, the
// second run changes nothing, and the daemon then runs the module when it is selected; a
// symlink another user could have planted at ~/.xscreensaver is not written through.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "files.h"
#include "machine.h"
#include "xscreensaver.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

ModuleInstall unlisted_program(const fs::path& home) {
    ModuleInstall install = install_built_program(home);
    install.listed = false;
    return install;
}

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

TEST(XScreenSaverList, AddedByTheCommandTheRunningDaemonRunsIt) {
    Machine m(Program::Linux, 800, 600, 96);
    XScreenSaverDaemon daemon(m, module_settings(5, 0), false, unlisted_program);
    ASSERT_TRUE(daemon.ready()) << "xscreensaver did not start";
    const fs::path file = daemon.home() / ".xscreensaver";
    ASSERT_FALSE(fs::exists(file));
    const std::string program = daemon.module().program.string();
    const std::string log = (m.scratch() / "add.log").string();

    // No display is needed: the command is run without one.
    const RunResult first = daemon.run_as_user({program, "--add-to-xscreensaver"}, {"DISPLAY="}, log);
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exit_code, 0) << read_file(log).value_or("");
    EXPECT_NE(first.output.find(program + " --root"), std::string::npos) << first.output;
    const std::optional<std::string> made = read_file(file);
    ASSERT_TRUE(made);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    struct stat home;
    ASSERT_EQ(::stat(daemon.home().c_str(), &home), 0);
    EXPECT_EQ(st.st_uid, home.st_uid) << "the user's own file";
    EXPECT_EQ(st.st_mode & 022, 0u);
    // The system's list with ours last: every entry of the made list ends its line with "\n\".
    EXPECT_GT(count_of(*made, "maze --root"), 0u) << *made;
    const size_t entries = count_of(*made, "\\n\\\n");
    const size_t ours = made->find(program + " --root");
    ASSERT_NE(ours, std::string::npos) << *made;
    EXPECT_EQ(made->find("\\n\\\n", ours), made->rfind("\\n\\\n")) << "ours is the last entry";

    const RunResult second = daemon.run_as_user({program, "--add-to-xscreensaver"}, {"DISPLAY="}, log);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exit_code, 0) << read_file(log).value_or("");
    EXPECT_NE(second.output.find("already"), std::string::npos) << second.output;
    EXPECT_EQ(read_file(file), made) << "the second run changes nothing";

    // The running daemon reads the new list: the last entry is ours.
    const RunResult selected = daemon.run_as_user({"xscreensaver-command", "-select", std::to_string(entries)});
    ASSERT_TRUE(selected.finished && selected.exit_code == 0);
    std::set<pid_t> modules;
    ASSERT_TRUE(wait_until([&] { return (modules = daemon.modules()).size() == 1; }, 30s, 50ms))
        << "the daemon runs the module it was told to select; it said:\n" << daemon.log();
    const ExpectedFrames frames(FrameView{.box = {140, 105, 520, 390}});
    EXPECT_GE(m.wait_for_cell(frames, 30s), 0) << "the tunnel, at the settings file's size";
    ASSERT_TRUE(daemon.command("-deactivate"));
    EXPECT_TRUE(wait_until([&] { return daemon.modules().empty(); }, 10s)) << "it ends when the daemon deactivates";
}

TEST(XScreenSaverList, APlantedSymlinkIsNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a link as another user needs root";
    TempDir scratch;
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    const ModuleInstall module = install_built_program(home);
    const std::string kept = "the user's own notes\n";
    write_file(home / "notes", kept);
    // Another user (root here) put a link in a home that others may write to.
    fs::create_symlink(home / "notes", home / ".xscreensaver");
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (!entry.is_symlink()) {
            ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
        }
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0777), 0);

    StartOptions as;
    as.uid = 65534;
    as.gid = 65534;
    as.log = (scratch.path() / "add.log").string();
    const RunResult r = run({module.program.string(), "--add-to-xscreensaver"},
                            {"HOME=" + home.string(), "PATH=/usr/bin:/bin"}, 20s, as);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 1);
    const std::string said = read_file(as.log).value_or("");
    EXPECT_NE(said.find("not followed"), std::string::npos) << said;
    EXPECT_EQ(read_file(home / "notes"), kept);
    EXPECT_TRUE(fs::is_symlink(home / ".xscreensaver"));
    for (const auto& entry : fs::directory_iterator(home))
        EXPECT_TRUE(entry.path().filename() == "notes" || entry.path().filename() == ".xscreensaver" ||
                    entry.path().filename() == "bin" || entry.path().filename() == "lib")
            << "left behind: " << entry.path();
}

}  // namespace
}  // namespace tunnix::e2e
