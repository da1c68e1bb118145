#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/posix/music_lock.h"

namespace tunnix {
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

TEST_F(MusicLockTest, WithoutARuntimeFolderTheTemporaryFolderServes) {
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(music_lock_path(), fs::path("/tmp/tunnix-music-" + std::to_string(::getuid()) + ".lock"));
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(music_lock_path().parent_path(), fs::path("/tmp"));
}

}  // namespace
}  // namespace tunnix
