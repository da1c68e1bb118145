// The session's runtime folder holds the locks only when it is the user's own and 0700: in a
// folder others may write to, another user could delete a lock and so start a second saver.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/posix/music_lock.h"
#include "platform/posix/private_folder.h"
#include "platform/posix/single_instance.h"
#include "tests/unit/linux_services_fixture.h"

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScratchDir;

// Each case builds a candidate XDG_RUNTIME_DIR. Only an existing 0700 folder of the user's own
// holds both locks, with fixed names. Every other case falls back to the cache folder's tunnix
// directory, with the host name in each lock file's name.
TEST(RuntimeFolder, OnlyTheUsersOwnPrivateFolderHoldsTheLocks) {
    struct Case {
        const char* name;
        // May return a path that does not exist, as in the "missing" case.
        std::function<fs::path(const fs::path& scratch)> make;  // the XDG_RUNTIME_DIR to give
        bool used;
    } cases[] = {
        {"the user's, 0700", [](const fs::path& s) {
             fs::create_directory(s / "run");
             // replace sets the mode to exactly 0700 rather than adding bits to the mode the
             // folder was made with.
             fs::permissions(s / "run", fs::perms::owner_all, fs::perm_options::replace);
             return s / "run";
         }, true},
        {"the user's, 0777", [](const fs::path& s) {
             fs::create_directory(s / "run");
             fs::permissions(s / "run", fs::perms::all, fs::perm_options::replace);
             return s / "run";
         }, false},
        {"the user's, 0755", [](const fs::path& s) {
             fs::create_directory(s / "run");
             fs::permissions(s / "run", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::replace);
             return s / "run";
         }, false},
        {"a symlink to the user's 0700 folder", [](const fs::path& s) {
             fs::create_directory(s / "real");
             fs::permissions(s / "real", fs::perms::owner_all, fs::perm_options::replace);
             // The target itself is the user's and 0700, so this case refuses the link alone.
             fs::create_directory_symlink(s / "real", s / "run");
             return s / "run";
         }, false},
        {"missing", [](const fs::path& s) { return s / "run"; }, false},
    };
    for (const Case& c : cases) {
        // A fresh scratch folder for each case, so that no case finds a folder left by the one
        // before.
        ScratchDir scratch;
        const fs::path run = c.make(scratch.path());
        // Both variables are set before the lock paths are asked for, and the paths follow them.
        ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
        ScopedEnv cache("XDG_CACHE_HOME", (scratch / "cache").c_str());
        const fs::path own = scratch / "cache" / "tunnix";
        const std::string host = posix::host_name();
        EXPECT_EQ(posix::single_instance_lock_path(), c.used ? run / "tunnix.lock" : own / ("tunnix-" + host + ".lock"))
            << c.name;
        EXPECT_EQ(posix::music_lock_path(), c.used ? run / "tunnix-music.lock" : own / ("music-" + host + ".lock"))
            << c.name;
    }
}

// The folder is 0700 but owned by uid 65534 rather than the user running the test, so the lock
// goes to the cache folder.
TEST(RuntimeFolder, AnotherUsersPrivateFolderIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    ScratchDir scratch;
    const fs::path run = scratch / "run";
    fs::create_directory(run);
    ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
    ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
    ScopedEnv cache("XDG_CACHE_HOME", (scratch / "cache").c_str());
    EXPECT_EQ(posix::single_instance_lock_path().parent_path(), scratch / "cache" / "tunnix");
}

// What happened: two savers with one runtime folder anyone may write to, and another user
// deleting the first saver's lock in between. The second must still see the first.
TEST(RuntimeFolder, ALockDeletedByAnotherUserInASharedRuntimeFolderLetsNoSecondCopyRun) {
    // Root is needed because one child below drops root to delete the files as another user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ScratchDir scratch;
    const fs::path run = scratch / "run";
    fs::create_directory(run);
    // 0777 lets any user write to the runtime folder, and 0755 on the scratch folder lets the
    // dropped user reach it.
    ASSERT_EQ(::chmod(run.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    // Sets both variables in whatever process calls it, so each caller checks the same runtime and
    // cache folders.
    auto ask = [&] {
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
        return posix::another_copy_running();
    };
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        // The first copy must find no other copy running.
        const char answer = ask() ? '1' : '0';
        (void)!::write(report[1], &answer, 1);
        // Stays alive, holding whatever it took, until the SIGKILL at the end.
        for (;;) ::pause();
    }
    ::close(report[1]);
    char first_answer = 0;
    // Waits for the first copy's answer, so the deletion below happens only after it has checked.
    ASSERT_EQ(::read(report[0], &first_answer, 1), 1);
    ::close(report[0]);
    EXPECT_EQ(first_answer, '0');

    // Another user empties the shared folder of whatever is in it.
    EXPECT_EQ(test::run_in_child([&]() -> std::string {
                  // drop_root gives an empty string on success; otherwise its reason becomes the
                  // child's result and fails the check.
                  if (std::string why = test::drop_root(); !why.empty()) return why;
                  // Removes every entry in the shared folder, the first copy's lock among them.
                  for (const auto& entry : fs::directory_iterator(run)) fs::remove(entry.path());
                  return "";
              }),
              "");
    // With the lock file gone, a later copy must still report "running".
    EXPECT_EQ(test::run_in_child([&] { return std::string(ask() ? "running" : "alone"); }), "running");

    ::kill(first, SIGKILL);
    // Reaps the killed first child.
    int status = 0;
    ::waitpid(first, &status, 0);
}

}  // namespace
}  // namespace tunnix
