// Which tune file the Linux player opens: the user's, or the copy a package installed beside
// the program when the user's folder has none.

#include "platform/posix/tune_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using posix::choose_tune_file;
using posix::packaged_tune_folder;

TEST(PackagedTuneFolder, FollowsTheProgramsPlaceInAPrefix) {
    const struct {
        const char* program;
        const char* folder;
    } cases[] = {
        {"/usr/bin/tunnix", "/usr/share/tunnix"},
        {"/usr/libexec/xscreensaver/tunnix", "/usr/share/tunnix"},
        {"/opt/tunnix/bin/tunnix", "/opt/tunnix/share/tunnix"},
        // An extracted package finds its own copy.
        {"/tmp/root.x1/usr/bin/tunnix", "/tmp/root.x1/usr/share/tunnix"},
        {"/tmp/root.x1/usr/libexec/xscreensaver/tunnix", "/tmp/root.x1/usr/share/tunnix"},
        // Not installed: no packaged copy.
        {"/home/ann/src/tunnix/build/linux/tunnix", ""},
        {"/usr/lib/xscreensaver/tunnix", ""},
        {"/usr/xscreensaver/tunnix", ""},
        {"tunnix", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(packaged_tune_folder(c.program), c.folder) << c.program;
}

class TuneChoice : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tune_choice.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(user_dir());
        fs::create_directories(packaged_dir());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path user_dir() const { return root_ / "home/.config/tunnix"; }
    fs::path packaged_dir() const { return root_ / "usr/share/tunnix"; }
    static void put(const fs::path& file) { std::ofstream(file) << "MThd"; }

    fs::path root_;
};

TEST_F(TuneChoice, TheUsersTuneWinsAndThePackagedOneFillsIn) {
    const fs::path user = user_dir() / "kelvaro.mid";
    const fs::path packaged = packaged_dir() / "kelvaro.mid";
    const struct {
        const char* name;
        bool user_file, packaged_file;
        fs::path expected;
    } cases[] = {
        {"user file present, packaged too", true, true, user},
        {"user file present, no packaged", true, false, user},
        {"user file absent, packaged present", false, true, packaged},
        {"neither: the user's path, whose open fails and is traced", false, false, user},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(user);
        fs::remove(packaged);
        if (c.user_file) put(user);
        if (c.packaged_file) put(packaged);
        EXPECT_EQ(choose_tune_file(user.string(), packaged_dir().string()), c.expected.string());
    }
}

TEST_F(TuneChoice, OnlyNothingInTheUsersPlaceFallsBack) {
    put(packaged_dir() / "kelvaro.mid");
    const fs::path packaged = packaged_dir() / "kelvaro.mid";
    // Something the user put there, playable or not, is theirs.
    fs::create_directory(user_dir() / "kelvaro.mid");
    EXPECT_EQ(choose_tune_file((user_dir() / "kelvaro.mid").string(), packaged_dir().string()),
              (user_dir() / "kelvaro.mid").string());
    fs::remove(user_dir() / "kelvaro.mid");
    // A link to nothing, or a folder that does not exist, is nothing there.
    fs::create_symlink(root_ / "gone.mid", user_dir() / "kelvaro.mid");
    EXPECT_EQ(choose_tune_file((user_dir() / "kelvaro.mid").string(), packaged_dir().string()), packaged.string());
    EXPECT_EQ(choose_tune_file((root_ / "no/such/folder/kelvaro.mid").string(), packaged_dir().string()),
              packaged.string());
    // No packaged folder (a program outside a prefix): the user's path, as asked.
    EXPECT_EQ(choose_tune_file((root_ / "none/kelvaro.mid").string(), ""), (root_ / "none/kelvaro.mid").string());
}

}  // namespace
}  // namespace tunnix
