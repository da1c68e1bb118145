#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/music_lock.h"
#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

namespace fs = std::filesystem;

class MusicLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tunnix-music-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (old_) ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::optional<std::string> old_;
};

TEST_F(MusicLockTest, OneHolderAtATimeAndTheNextTakesOverWhenItGoes) {
    EXPECT_EQ(music_lock_path(), dir_ / "tunnix-music.lock");
    auto first = std::make_unique<MusicLock>();
    MusicLock second;
    EXPECT_TRUE(first->try_take());
    EXPECT_TRUE(first->try_take());  // asking again keeps it
    EXPECT_FALSE(second.try_take());
    EXPECT_FALSE(second.held());
    first.reset();
    EXPECT_TRUE(second.try_take());
    EXPECT_TRUE(second.held());
}

TEST_F(MusicLockTest, APlantedLinkIsNotFollowed) {
    const fs::path target = dir_ / "elsewhere";
    std::ofstream(target) << "x";
    fs::create_symlink(target, music_lock_path());
    MusicLock lock;
    EXPECT_FALSE(lock.try_take());
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "x");
}

// Without a runtime folder the lock lives in a folder only the user may write to, under the
// cache folder, so that no other user can plant the lock file and silence the tune. A folder
// there that others may write to is not used, and the refusal says why once.
TEST_F(MusicLockTest, WithoutARuntimeFolderAPrivateFolderServes) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path cache = dir_ / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    static std::vector<std::string> lines;
    lines.clear();
    set_trace_sink([](std::string_view line) { lines.emplace_back(line); });

    const mode_t old_mask = ::umask(0);
    auto first = std::make_unique<MusicLock>();
    const bool taken = first->try_take();
    ::umask(old_mask);
    EXPECT_TRUE(taken);
    EXPECT_EQ(music_lock_path().parent_path(), cache / "tunnix");
    struct stat st;
    ASSERT_EQ(::lstat((cache / "tunnix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    auto second = std::make_unique<MusicLock>();
    EXPECT_FALSE(second->try_take());
    first.reset();
    EXPECT_TRUE(second->try_take());
    second.reset();

    // The folder opened to others: not used, one line however often it is asked.
    ASSERT_EQ(::chmod((cache / "tunnix").c_str(), 0777), 0);
    lines.clear();
    MusicLock third;
    EXPECT_FALSE(third.try_take());
    EXPECT_FALSE(third.try_take());
    EXPECT_FALSE(third.held());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find((cache / "tunnix").string()), std::string::npos) << lines[0];
    set_trace_sink(nullptr);
    ::unsetenv("XDG_CACHE_HOME");

    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_NE(music_lock_path().parent_path(), fs::path("relative/dir"));
    ::unsetenv("XDG_CACHE_HOME");
}

// Another user's folder at the cache folder's place is not used either.
TEST_F(MusicLockTest, AnotherUsersLockFolderIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path cache = dir_ / "cache";
    fs::create_directories(cache / "tunnix");
    ASSERT_EQ(::chown((cache / "tunnix").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((cache / "tunnix").c_str(), 0700), 0);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    MusicLock lock;
    EXPECT_FALSE(lock.try_take());
    EXPECT_TRUE(fs::is_empty(cache / "tunnix"));
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace tunnix::posix
