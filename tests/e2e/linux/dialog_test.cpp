// Configure mode on Xvfb: the dialog at its place, typed keys, and the settings file after
// Enter, Esc, a close from outside, and a file the program may not write.

#include <signal.h>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/units.h"
#include "session.h"
#include "setup/setup_form.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kCaption(kSetUpFormDesc.caption);

// A twips rectangle on the 120 DPI screen: 12 twips a pixel.
Rect at_120_dpi(int left, int top, int width, int height) { return {left / 12, top / 12, width / 12, height / 12}; }

const Rect kDialogAt120Dpi = at_120_dpi(kSetUpFormDesc.left, kSetUpFormDesc.top, kSetUpFormDesc.client_width,
                                        kSetUpFormDesc.client_height);

Rect music_box_at_120_dpi() {
    for (const ControlDesc& c : kSetUpFormControls)
        if (c.name == "chkMusic") return at_120_dpi(c.rect.left, c.rect.top, c.rect.width, c.rect.height);
    return {};
}

// The dialog, once it is up and holds the keyboard focus.
std::optional<TopLevel> wait_for_dialog(Session& s, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto w = s.x().window_titled(kCaption); w && s.x().focus_top_level() == w->id) return w;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::vector<uint32_t> pixels_of(const Image& shot, const Rect& r) {
    std::vector<uint32_t> part;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) part.push_back(shot.at(x, y));
    return part;
}

// Polls until a part of the screen stops changing and shows more than a flat colour.
std::vector<uint32_t> settled_picture(Session& s, const Rect& part) {
    std::vector<uint32_t> last;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<uint32_t> now = pixels_of(s.x().screenshot(s.scratch()), part);
        const bool drawn = std::any_of(now.begin(), now.end(), [&](uint32_t p) { return p != now.front(); });
        if (drawn && now == last) return now;
        last = std::move(now);
    }
    return {};
}

std::vector<std::string> repeat(const std::string& key, int times) { return std::vector<std::string>(size_t(times), key); }

bool type(Session& s, const std::vector<std::string>& names) {
    std::vector<std::string> args{"key", "--delay", "20"};
    args.insert(args.end(), names.begin(), names.end());
    return s.x().xdotool(args);
}

class DialogArguments : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogArguments, OpensAtItsPlaceAndEnterWritesTheTypedSettings) {
    Session s(800, 600, 120);
    Process p = s.start(GetParam());
    const auto dialog = wait_for_dialog(s);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->geometry, kDialogAt120Dpi);

    // From OK: Tab to the speed slider, to position 3; Tab to size, to 4; Tab to the box and
    // clear it with the space bar; Enter presses OK (no other push button has the focus).
    std::vector<std::string> typed{"Tab", "Tab"};
    for (auto& k : repeat("Left", 7)) typed.push_back(k);
    typed.push_back("Tab");
    for (auto& k : repeat("Right", 4)) typed.push_back(k);
    for (const char* k : {"Tab", "space", "Return"}) typed.push_back(k);
    ASSERT_TRUE(type(s, typed));

    EXPECT_TRUE(p.wait_for_exit(5s));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(s.settings_text(), "[Screen Saver.Tunnix]\nSpeed= 8\nSize= 4\nMusic= 0\n");
}

INSTANTIATE_TEST_SUITE_P(Configure, DialogArguments, ::testing::Values("/c", "/c:1234", "/s /c"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param)) name += std::isalnum(uint8_t(c)) ? c : '_';
                             return name;
                         });

TEST(Dialog, PlacedAndSizedByTheScreensDpi) {
    for (int dpi : {96, 120, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        Session s(800, 600, dpi);
        Process p = s.start("/c");
        const auto dialog = wait_for_dialog(s);
        ASSERT_TRUE(dialog.has_value());
        const float tpp = twips_per_pixel_for_dpi(float(dpi));
        const FormDesc& d = kSetUpFormDesc;
        EXPECT_EQ(dialog->geometry, (Rect{twips_to_pixels(float(d.left), tpp), twips_to_pixels(float(d.top), tpp),
                                          twips_to_pixels(float(d.client_width), tpp),
                                          twips_to_pixels(float(d.client_height), tpp)}));
        ASSERT_TRUE(type(s, {"Escape"}));
        EXPECT_TRUE(p.wait_for_exit(5s));
    }
}

TEST(Dialog, AccessKeysReachTheControls) {
    Session s(800, 600, 120);
    Process p = s.start("/c");
    const auto dialog = wait_for_dialog(s);
    ASSERT_TRUE(dialog.has_value());
    const Rect music = music_box_at_120_dpi();
    ASSERT_GT(music.width, 0);
    const Rect box{dialog->geometry.x + music.x, dialog->geometry.y + music.y, music.width, music.height};
    const std::vector<uint32_t> ticked = settled_picture(s, box);
    ASSERT_FALSE(ticked.empty());

    std::vector<std::string> typed{"alt+t"};
    for (auto& k : repeat("Left", 7)) typed.push_back(k);
    typed.push_back("alt+s");
    for (auto& k : repeat("Right", 4)) typed.push_back(k);
    typed.push_back("alt+m");
    ASSERT_TRUE(type(s, typed));
    // Alt+M presses the box with a short animation: wait until it shows cleared.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::vector<uint32_t> now = ticked;
    while (now == ticked && std::chrono::steady_clock::now() < deadline) now = pixels_of(s.x().screenshot(s.scratch()), box);
    ASSERT_NE(now, ticked) << "Alt+M changed the box";
    ASSERT_TRUE(type(s, {"Return"}));

    EXPECT_TRUE(p.wait_for_exit(5s));
    EXPECT_EQ(s.settings_text(), "[Screen Saver.Tunnix]\nSpeed= 8\nSize= 4\nMusic= 0\n");
}

TEST(Dialog, EscLeavesTheFileByteForByte) {
    Session s(800, 600, 120);
    const std::string before = "; kept as it is\r\n[Screen Saver.Tunnix]\r\nSpeed=3\r\nSize=2\r\n\r\n[Other]\r\nk=v\r\n";
    s.write_settings(before);
    const auto written = fs::last_write_time(s.settings_file());
    Process p = s.start("/c");
    ASSERT_TRUE(wait_for_dialog(s).has_value());
    ASSERT_TRUE(type(s, {"Tab", "Tab", "Left", "Left", "Tab", "Right", "Tab", "space", "Escape"}));
    EXPECT_TRUE(p.wait_for_exit(5s));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(s.settings_text(), before);
    EXPECT_EQ(fs::last_write_time(s.settings_file()), written);
}

TEST(Dialog, OkKeepsOtherProgramsSections) {
    Session s(800, 600, 120);
    s.write_settings(
        "[Desktop]\r\nWallpaper=(None)\r\n\r\n[Screen Saver.Tunnix]\r\nSize=3\r\n\r\n"
        "[Screen Saver.Marquee]\r\nSpeed=2\r\nText=Hello\r\n");
    Process p = s.start("/c");
    ASSERT_TRUE(wait_for_dialog(s).has_value());
    ASSERT_TRUE(type(s, {"Return"}));
    EXPECT_TRUE(p.wait_for_exit(5s));
    // Speed and Music join the section after its last key; Size keeps its place.
    EXPECT_EQ(s.settings_text(),
              "[Desktop]\r\nWallpaper=(None)\r\n\r\n[Screen Saver.Tunnix]\r\nSize= 3\r\nSpeed= 1\r\nMusic= 1\r\n\r\n"
              "[Screen Saver.Marquee]\r\nSpeed=2\r\nText=Hello\r\n");
}

TEST(Dialog, ASettingsFileThatMayNotBeWrittenIsNeverDamaged) {
    Session s(800, 600, 120);
    const std::string before = "[Screen Saver.Tunnix]\nSpeed= 4\nSize= 2\nMusic= 1\n";
    s.write_settings(before);
    StartOptions as_other_user;
    if (::geteuid() == 0) {
        // Root writes anywhere: the program runs as nobody, the folder and file stay root's.
        as_other_user.uid = 65534;
        as_other_user.gid = 65534;
        fs::permissions(s.scratch() / "home", fs::perms::all, fs::perm_options::replace);
        ASSERT_EQ(::chown((s.scratch() / "run").c_str(), 65534, 65534), 0);
    } else {
        fs::permissions(s.settings_file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
        fs::permissions(s.settings_dir(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    Process p = s.start("/c", as_other_user);
    ASSERT_TRUE(wait_for_dialog(s).has_value());
    ASSERT_TRUE(type(s, {"Tab", "Tab", "Left", "Left", "Tab", "space", "Return"}));
    EXPECT_TRUE(p.wait_for_exit(5s));
    EXPECT_EQ(p.exit_code(), 0) << "the program ends as after any OK";
    EXPECT_EQ(s.settings_text(), before);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(s.settings_dir())) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left beside it";
}

TEST(Dialog, CloseFromOutsideWritesNothing) {
    for (bool window_manager : {true, false}) {
        SCOPED_TRACE(window_manager ? "the window manager's close" : "SIGTERM");
        Session s(800, 600, 120);
        Process p = s.start("/c");
        const auto dialog = wait_for_dialog(s);
        ASSERT_TRUE(dialog.has_value());
        ASSERT_TRUE(type(s, {"Tab", "Tab", "Left"}));
        if (window_manager)
            s.x().request_close(dialog->id);
        else
            p.signal(SIGTERM);
        EXPECT_TRUE(p.wait_for_exit(5s));
        EXPECT_EQ(p.exit_code(), 0);
        EXPECT_FALSE(fs::exists(s.settings_file()));
    }
}

TEST(Dialog, PictureForTheDocs) {
    Session s(800, 600, 120);
    Process p = s.start("/c");
    const auto dialog = wait_for_dialog(s);
    ASSERT_TRUE(dialog.has_value());
    ASSERT_FALSE(settled_picture(s, dialog->geometry).empty());
    fs::create_directories(TUNNIX_SCREENSHOT_DIR);
    const fs::path picture = fs::path(TUNNIX_SCREENSHOT_DIR) / "linux-setup-dialog.png";
    ASSERT_TRUE(s.x().save_png(picture, dialog->geometry));
    EXPECT_GT(fs::file_size(picture), 1000u);
    ASSERT_TRUE(type(s, {"Escape"}));
    EXPECT_TRUE(p.wait_for_exit(5s));
}

}  // namespace
}  // namespace tunnix::e2e
