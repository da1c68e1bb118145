#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/linux_services_fixture.h"

// The flag is taken once per process, so every process that asks is a child of the test.
namespace tunnix {
namespace {

namespace fs = std::filesystem;
using posix::another_copy_running;
using posix::single_instance_lock_path;
using test::run_in_child;
using test::ScopedEnv;
using test::ScratchDir;

// What another_copy_running() says in a new process with the given runtime folder.
std::string answer_in_new_process(const fs::path& runtime_dir) {
    return run_in_child([&] {
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        // Fallbacks of its own, not the machine's: the temp folder and, where it may, the
        // network namespace that scopes the abstract socket.
        const fs::path own = fs::exists(runtime_dir) ? runtime_dir : runtime_dir.parent_path();
        ::setenv("TMPDIR", own.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (own / "cache").c_str(), 1);
        (void)::unshare(CLONE_NEWNET);
        bool first = another_copy_running();
        if (another_copy_running() != first) return std::string("the answer changed between calls");
        return std::string(first ? "running" : "alone");
    });
}

// A process that has asked and keeps whatever it got until it is killed. If start_program,
// it then starts a program of its own (sleep) and reports that program's id too.
struct Holder {
    pid_t pid = -1;
    bool saw_another = false;
    pid_t program = -1;
};

Holder start_holder(const fs::path& runtime_dir, bool start_program = false) {
    int report[2];
    if (::pipe(report) != 0) return {};
    Holder holder;
    holder.pid = ::fork();
    if (holder.pid == 0) {
        ::close(report[0]);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (runtime_dir / "cache").c_str(), 1);
        struct {
            char saw_another;
            pid_t program;
        } message{another_copy_running() ? '1' : '0', -1};
        if (start_program) {
            // Until its exec the forked program shares our descriptors; the close-on-exec
            // pipe reaches end of file once the exec has happened.
            int exec_done[2];
            if (::pipe2(exec_done, O_CLOEXEC) != 0) ::_exit(1);
            message.program = ::fork();
            if (message.program == 0) {
                ::close(report[1]);
                ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(exec_done[1]);
            char byte;
            while (::read(exec_done[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::close(exec_done[0]);
        }
        (void)!::write(report[1], &message, sizeof message);
        for (;;) ::pause();
    }
    ::close(report[1]);
    struct {
        char saw_another;
        pid_t program;
    } message{};
    if (::read(report[0], &message, sizeof message) == sizeof message) {
        holder.saw_another = message.saw_another == '1';
        holder.program = message.program;
    } else {
        holder.saw_another = true;  // shows up as a failure below
    }
    ::close(report[0]);
    return holder;
}

void kill_and_reap(pid_t pid) {
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(SingleInstance, HolderBlocksOthersUntilKilled) {
    ScratchDir dir;
    EXPECT_EQ(answer_in_new_process(dir.path()), "alone");  // and it releases on a normal exit

    Holder holder = start_holder(dir.path());
    ASSERT_GT(holder.pid, 0);
    EXPECT_FALSE(holder.saw_another);
    EXPECT_EQ(answer_in_new_process(dir.path()), "running");
    EXPECT_EQ(answer_in_new_process(dir.path()), "running");

    kill_and_reap(holder.pid);
    EXPECT_EQ(answer_in_new_process(dir.path()), "alone");
}

TEST(SingleInstance, LockFileIsPrivate) {
    ScratchDir dir;
    Holder holder = start_holder(dir.path());
    ASSERT_GT(holder.pid, 0);
    struct stat st;
    ASSERT_EQ(::lstat((dir / "tunnix.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    kill_and_reap(holder.pid);
}

TEST(SingleInstance, TwentyStartedTogetherOneWins) {
    ScratchDir dir;
    constexpr int kCopies = 20;
    int go[2], results[2], release[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> copies;
    for (int i = 0; i < kCopies; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            ::close(results[0]);
            ::close(release[1]);
            ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
            char byte;
            (void)!::read(go[0], &byte, 1);  // returns when the test closes its end: all start at once
            byte = another_copy_running() ? 'r' : 'w';
            (void)!::write(results[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);  // the winner keeps the lock until all have asked
            ::_exit(0);
        }
        copies.push_back(pid);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(release[0]);
    ::close(go[1]);

    std::string answers;
    char chunk[kCopies];
    ssize_t n;
    while (answers.size() < kCopies && (n = ::read(results[0], chunk, sizeof chunk)) > 0)
        answers.append(chunk, static_cast<size_t>(n));
    ::close(results[0]);
    ::close(release[1]);
    for (pid_t pid : copies) ::waitpid(pid, nullptr, 0);

    EXPECT_EQ(answers.size(), static_cast<size_t>(kCopies));
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 'w'), 1) << answers;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 'r'), kCopies - 1) << answers;
}

// A program that the saver starts must not inherit the lock, or it would keep the next
// start from running after the saver itself has gone.
TEST(SingleInstance, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    ScratchDir dir;
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // so that the orphaned program can be reaped
    Holder holder = start_holder(dir.path(), true);
    ASSERT_GT(holder.pid, 0);
    EXPECT_FALSE(holder.saw_another);
    ASSERT_GT(holder.program, 0);

    kill_and_reap(holder.pid);
    EXPECT_EQ(::kill(holder.program, 0), 0) << "the started program should still be running";
    EXPECT_EQ(answer_in_new_process(dir.path()), "alone");

    kill_and_reap(holder.program);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(SingleInstance, MissingFolderDoesNotBlock) {
    ScratchDir dir;
    EXPECT_EQ(answer_in_new_process(dir / "missing"), "alone");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A symlink planted at the lock path is not followed: neither its locked target nor a file
// created through it decides anything.
TEST(SingleInstance, SymlinkAtLockPathIsNotFollowed) {
    ScratchDir dir;
    test::write_bytes(dir / "target", "");
    int target = ::open((dir / "target").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(target, 0);
    ASSERT_EQ(::flock(target, LOCK_EX | LOCK_NB), 0);
    fs::create_symlink(dir / "target", dir / "tunnix.lock");
    EXPECT_EQ(answer_in_new_process(dir.path()), "alone");
    ::close(target);

    ScratchDir dangling;
    fs::create_symlink(dangling / "created", dangling / "tunnix.lock");
    EXPECT_EQ(answer_in_new_process(dangling.path()), "alone");
    EXPECT_FALSE(fs::exists(dangling / "created"));
}

TEST(SingleInstance, AnotherUsersLockFileDoesNotBlock) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file owned by another user needs root";
    ScratchDir dir;
    fs::path lock = dir / "tunnix.lock";
    int fd = ::open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(answer_in_new_process(dir.path()), "alone");
    ::close(fd);
}

// Where the first lock cannot be taken, a second copy still finds the first: the per-user
// temp folder's lock, else the abstract socket, stands in. Each case runs in a network
// namespace of its own where it can, so that its socket meets no other test's.
struct FallbackCase {
    const char* name;
    // Makes the runtime folder (and the temp folder) awkward; returns the XDG_RUNTIME_DIR.
    std::function<fs::path(const fs::path& scratch)> setup;
    bool as_nobody = false;
    bool needs_root = false;
    bool needs_own_network = false;  // the case reaches the abstract socket
    // The private lock folder's XDG_CACHE_HOME, relative to the scratch folder; by default a
    // path under a file, so that the cases after it are reached.
    const char* cache = "no-cache/cache";
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class Fallback : public testing::TestWithParam<FallbackCase> {};

// In a child of the test: a first copy that asks and holds, then a second that asks.
std::string two_copies(const FallbackCase& c, const fs::path& runtime_dir, const fs::path& temp_dir) {
    auto ask = [&](int report, bool hold) {
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        ::setenv("TMPDIR", temp_dir.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (temp_dir.parent_path() / c.cache).c_str(), 1);
        if (c.as_nobody && !test::drop_root().empty()) ::_exit(3);
        const char answer = another_copy_running() ? 'r' : 'a';
        (void)!::write(report, &answer, 1);
        if (hold) for (;;) ::pause();
        ::_exit(0);
    };
    auto start = [&](bool hold, pid_t& pid) {
        int report[2];
        if (::pipe(report) != 0) return '?';
        pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            ask(report[1], hold);
        }
        ::close(report[1]);
        char answer = '?';
        (void)!::read(report[0], &answer, 1);
        ::close(report[0]);
        return answer;
    };
    pid_t first = -1, second = -1;
    const char a = start(true, first);
    const char b = start(false, second);
    ::waitpid(second, nullptr, 0);
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    pid_t third = -1;
    const char c3 = start(false, third);  // once the first has gone
    ::waitpid(third, nullptr, 0);
    return std::string{a, b, c3};
}

TEST_P(Fallback, TheSecondCopySeesTheFirst) {
    const FallbackCase& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root";
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all, fs::perm_options::replace);  // nobody may reach in
    fs::path temp = scratch / "tmp";
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    test::write_bytes(scratch / "no-cache", "");
    const fs::path runtime_dir = c.setup(scratch.path());
    const std::string answers = run_in_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNET) != 0 && c.needs_own_network) return "SKIP: no network namespace here";
        return two_copies(c, runtime_dir, temp);
    });
    if (answers.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << answers.substr(6);
    EXPECT_EQ(answers, "ara") << "first, second, and a copy after the first has gone";
}

const uid_t kNobody = 65534;

fs::path plain_folder(const fs::path& scratch) {
    fs::create_directories(scratch / "run");
    return scratch / "run";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fallback,
    testing::Values(
        FallbackCase{"RuntimeFolderMissing", [](const fs::path& s) { return s / "missing"; }},
        FallbackCase{"RuntimeFolderReadOnly",
                     [](const fs::path& s) {
                         fs::path run = plain_folder(s);
                         fs::permissions(run, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                  fs::perms::others_read | fs::perms::others_exec,
                                         fs::perm_options::replace);
                         return run;
                     },
                     true, true},
        FallbackCase{"LockIsAFolder",
                     [](const fs::path& s) {
                         fs::path run = plain_folder(s);
                         fs::create_directories(run / "tunnix.lock");
                         return run;
                     }},
        FallbackCase{"LockIsASymlink",
                     [](const fs::path& s) {
                         fs::path run = plain_folder(s);
                         test::write_bytes(run / "target", "");
                         fs::create_symlink(run / "target", run / "tunnix.lock");
                         return run;
                     }},
        FallbackCase{"LockIsAnotherUsersFile",
                     [](const fs::path& s) {
                         fs::path run = plain_folder(s);
                         test::write_bytes(run / "tunnix.lock", "");
                         if (::chown((run / "tunnix.lock").c_str(), kNobody, kNobody) != 0) return fs::path();
                         return run;
                     },
                     false, true},
        // The temp folder's place taken too: by a file, and by another user's folder.
        FallbackCase{"TempFolderIsAFile",
                     [](const fs::path& s) {
                         test::write_bytes(s / "tmp" / ("tunnix-" + std::to_string(::geteuid())), "");
                         return s / "missing";
                     },
                     false, false, true},
        FallbackCase{"TempFolderIsAnotherUsers",
                     [](const fs::path& s) {
                         fs::path planted = s / "tmp" / ("tunnix-" + std::to_string(::geteuid()));
                         fs::create_directories(planted);
                         if (::chown(planted.c_str(), kNobody, kNobody) != 0) return fs::path();
                         fs::permissions(planted, fs::perms::all, fs::perm_options::replace);
                         return s / "missing";
                     },
                     false, true, true},
        // Without a runtime folder, the private folder in the home folder comes first, made
        // where it is missing; a temp folder another user planted no longer matters.
        FallbackCase{"PrivateFolderServes", [](const fs::path& s) { return s / "missing"; }, false, false, false,
                     "cache"},
        FallbackCase{"PrivateFolderBeforeAPlantedTempFolder",
                     [](const fs::path& s) {
                         fs::path planted = s / "tmp" / ("tunnix-" + std::to_string(::geteuid()));
                         fs::create_directories(planted);
                         if (::chown(planted.c_str(), kNobody, kNobody) != 0) return fs::path();
                         fs::permissions(planted, fs::perms::all, fs::perm_options::replace);
                         return s / "missing";
                     },
                     false, true, false, "cache"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

// The planted temp folder together with a socket another user bound to our name: with the
// private folder in the home folder, the second copy still sees the first.
TEST(SingleInstance, APlantedTempFolderAndASquattedSocketLetOneCopyRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::all, fs::perm_options::replace);
    const fs::path temp = scratch / "tmp";
    fs::create_directories(temp / ("tunnix-" + std::to_string(::geteuid())));
    fs::permissions(temp / ("tunnix-" + std::to_string(::geteuid())), fs::perms::all, fs::perm_options::replace);
    ASSERT_EQ(::chown((temp / ("tunnix-" + std::to_string(::geteuid()))).c_str(), kNobody, kNobody), 0);
    const std::string report = run_in_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNET) != 0) return "SKIP: no network namespace here";
        int squatter[2];
        if (::pipe(squatter) != 0) return "pipe failed";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!test::drop_root().empty()) ::_exit(3);
            const std::string name = "tunnix-0";
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            const char ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0 ? '1' : '0';
            (void)!::write(squatter[1], &ok, 1);
            for (;;) ::pause();
        }
        char ok = '0';
        (void)!::read(squatter[0], &ok, 1);
        FallbackCase c{"squatted", nullptr};
        c.cache = "cache";
        const std::string answers = ok == '1' ? two_copies(c, scratch / "missing", temp) : "the squatter could not bind";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return answers;
    });
    if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "ara") << "first, second, and a copy after the first has gone";
    struct stat st;
    ASSERT_EQ(::lstat((scratch / "cache" / "tunnix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A socket that another user bound to our name answers for nobody: the copy runs.
TEST(SingleInstance, AnotherUsersSocketDoesNotBlock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    ScratchDir scratch;
    test::write_bytes(scratch / ("tunnix-" + std::to_string(::geteuid())), "");  // the temp folder's place
    const std::string report = run_in_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNET) != 0) return "SKIP: no network namespace here";
        int squatter[2];
        if (::pipe(squatter) != 0) return "pipe failed";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!test::drop_root().empty()) ::_exit(3);
            const std::string name = "tunnix-0";
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            const char ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0 ? '1' : '0';
            (void)!::write(squatter[1], &ok, 1);
            for (;;) ::pause();
        }
        char ok = '0';
        (void)!::read(squatter[0], &ok, 1);
        std::string result = ok == '1' ? "" : "the squatter could not bind";
        if (result.empty()) {
            ::setenv("XDG_RUNTIME_DIR", (scratch / "missing").c_str(), 1);
            ::setenv("TMPDIR", scratch.path().c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (scratch / ("tunnix-" + std::to_string(::geteuid())) / "cache").c_str(), 1);
            if (another_copy_running()) result = "a stranger's socket blocked the copy";
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return result;
    });
    if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "");
}

struct LockPathCase {
    const char* name;
    const char* runtime_dir;  // nullptr: unset; "@" stands for a folder of ours with mode 0700
    std::string expected;     // empty: the private lock folder; "@" as above
};

void PrintTo(const LockPathCase& c, std::ostream* os) { *os << c.name; }

class LockPath : public testing::TestWithParam<LockPathCase> {};

TEST_P(LockPath, FromTheEnvironment) {
    ScratchDir scratch;
    // The runtime folder is used only when it is there, ours and 0700: make it so.
    const fs::path own = scratch / "run";
    fs::create_directory(own);
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
    auto placed = [&](std::string text) {
        if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, own.string());
        return text;
    };
    const std::optional<std::string> runtime_dir =
        GetParam().runtime_dir ? std::optional<std::string>(placed(GetParam().runtime_dir)) : std::nullopt;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime_dir ? runtime_dir->c_str() : nullptr);
    ScopedEnv temp("TMPDIR", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", (scratch / "cache").c_str());
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string expected = placed(GetParam().expected);
    if (expected.empty()) expected = (scratch / "cache" / "tunnix" / ("tunnix-" + std::string(host) + ".lock")).string();
    EXPECT_EQ(single_instance_lock_path(), fs::path(expected));
}

INSTANTIATE_TEST_SUITE_P(Rules, LockPath,
                         testing::Values(LockPathCase{"Absolute", "@", "@/tunnix.lock"},
                                         LockPathCase{"TrailingSlash", "@/", "@/tunnix.lock"},
                                         LockPathCase{"NotThere", "/run/user/4000000000", ""},
                                         LockPathCase{"Relative", "run/user/1000", ""},
                                         LockPathCase{"Empty", "", ""},
                                         LockPathCase{"Unset", nullptr, ""}),
                         [](const testing::TestParamInfo<LockPathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tunnix
