// Configure mode of the Linux program, beyond the case table every program runs: the dialog's
// place at each DPI, the access keys with the box's state seen on the screen, the exact bytes
// it writes, a file it may not write, a close from outside, and the picture for the docs.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "files.h"
#include "machine.h"
#include "runtime/units.h"
#include "setup/setup_form.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

Rect to_pixels(int left, int top, int width, int height, int dpi) {
    const float tpp = twips_per_pixel_for_dpi(float(dpi));
    return {twips_to_pixels(float(left), tpp), twips_to_pixels(float(top), tpp), twips_to_pixels(float(width), tpp),
            twips_to_pixels(float(height), tpp)};
}

Rect client_area(int dpi) {
    const FormDesc& d = kSetUpFormDesc;
    return to_pixels(d.left, d.top, d.client_width, d.client_height, dpi);
}

// The music box on the screen, in a dialog at `dialog` on a 120 DPI screen.
Rect music_box(const Rect& dialog) {
    for (const ControlDesc& c : kSetUpFormControls)
        if (c.name == "chkMusic") {
            const Rect r = to_pixels(c.rect.left, c.rect.top, c.rect.width, c.rect.height, 120);
            return {dialog.x + r.x, dialog.y + r.y, r.width, r.height};
        }
    return {};
}

std::vector<std::string> times(int n, const std::string& key) { return std::vector<std::string>(size_t(n), key); }

// A part of the screen once the dialog has painted it: more than a flat colour, and the same
// in two screenshots in a row. Only for a dialog that gets no input meanwhile.
std::vector<uint32_t> painted(Machine& m, const Rect& part) {
    std::vector<uint32_t> last, now;
    wait_until(
        [&] {
            now = m.x().screenshot().part(part);
            const bool drawn = std::any_of(now.begin(), now.end(), [&](uint32_t p) { return p != now.front(); });
            const bool same = drawn && now == last;
            last = now;
            return same;
        },
        m.start_timeout(), 20ms);
    return now == last ? now : std::vector<uint32_t>{};
}

// The box as an untouched dialog shows it with Music at `music`.
std::vector<uint32_t> music_box_showing(int music) {
    Machine m(Program::Linux);
    m.write_settings("[Screen Saver.Tunnix]\nMusic=" + std::to_string(music) + "\n");
    Process p = m.start("/c");
    const auto dialog = m.wait_for_dialog();
    if (!dialog) return {};
    return painted(m, music_box(dialog->geometry));
}

TEST(Dialog, PlacedAndSizedByTheScreensDpi) {
    for (int dpi : {96, 120, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        Machine m(Program::Linux, 800, 600, dpi);
        Process p = m.start("/c");
        const auto dialog = m.wait_for_dialog();
        ASSERT_TRUE(dialog.has_value());
        EXPECT_EQ(dialog->geometry, client_area(dpi));
        ASSERT_TRUE(m.type({"Escape"}));
        EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
    }
}

TEST(Dialog, AccessKeysReachTheControls) {
    // The check mark: the pixels in which a ticked box and a cleared one differ.
    const std::vector<uint32_t> ticked = music_box_showing(1);
    const std::vector<uint32_t> cleared = music_box_showing(0);
    ASSERT_FALSE(ticked.empty());
    ASSERT_EQ(ticked.size(), cleared.size());
    std::vector<size_t> mark;
    for (size_t i = 0; i < ticked.size(); ++i)
        if (ticked[i] != cleared[i]) mark.push_back(i);
    ASSERT_FALSE(mark.empty()) << "a ticked box looks like a cleared one";

    Machine m(Program::Linux);
    Process p = m.start("/c");
    const auto dialog = m.wait_for_dialog();
    ASSERT_TRUE(dialog.has_value());
    const Rect box = music_box(dialog->geometry);
    std::vector<std::string> typed{"alt+t"};
    for (auto& k : times(7, "Left")) typed.push_back(k);
    typed.push_back("alt+s");
    for (auto& k : times(4, "Right")) typed.push_back(k);
    typed.push_back("alt+m");
    ASSERT_TRUE(m.type(typed));
    // Enter only once the box shows cleared: no mark left, whatever the focus draws around it.
    const bool shows_cleared = wait_until(
        [&] {
            const std::vector<uint32_t> now = m.x().screenshot().part(box);
            return std::all_of(mark.begin(), mark.end(), [&](size_t i) { return now[i] == cleared[i]; });
        },
        m.end_timeout());
    ASSERT_TRUE(shows_cleared) << "Alt+M did not clear the box";
    ASSERT_TRUE(m.type({"Return"}));

    EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(m.settings_text(), "[Screen Saver.Tunnix]\nSpeed= 8\nSize= 4\nMusic= 0\n");
}

struct ExactCase {
    const char* name;
    const char* initial;  // nullptr: no file
    std::vector<std::string> keys;
    const char* after;
    friend void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }
};

// The Linux profile code writes the value text exactly as given (" 8"), with the line ends of
// the file it found, and new keys after the section's last key.
const ExactCase kExact[] = {
    {"NewFile", nullptr, [] {
         std::vector<std::string> k{"Tab", "Tab"};
         for (auto& l : times(7, "Left")) k.push_back(l);
         k.push_back("Tab");
         for (auto& r : times(4, "Right")) k.push_back(r);
         for (const char* x : {"Tab", "space", "Return"}) k.push_back(x);
         return k;
     }(),
     "[Screen Saver.Tunnix]\nSpeed= 8\nSize= 4\nMusic= 0\n"},
    {"OtherProgramsSectionsKept",
     "[Desktop]\r\nWallpaper=(None)\r\n\r\n[Screen Saver.Tunnix]\r\nSize=3\r\n\r\n"
     "[Screen Saver.Marquee]\r\nSpeed=2\r\nText=Hello\r\n",
     {"Return"},
     "[Desktop]\r\nWallpaper=(None)\r\n\r\n[Screen Saver.Tunnix]\r\nSize= 3\r\nSpeed= 1\r\nMusic= 1\r\n\r\n"
     "[Screen Saver.Marquee]\r\nSpeed=2\r\nText=Hello\r\n"},
};

class DialogWrites : public ::testing::TestWithParam<ExactCase> {};

TEST_P(DialogWrites, ExactlyTheseBytes) {
    const ExactCase& c = GetParam();
    Machine m(Program::Linux);
    if (c.initial) m.write_settings(c.initial);
    Process p = m.start("/c");
    ASSERT_TRUE(m.wait_for_dialog().has_value());
    ASSERT_TRUE(m.type(c.keys));
    EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(m.settings_text(), std::string(c.after));
}

INSTANTIATE_TEST_SUITE_P(Files, DialogWrites, ::testing::ValuesIn(kExact),
                         [](const auto& info) { return std::string(info.param.name); });

// A user who may not write the settings file or its folder is told so at OK; the file is
// never damaged.
TEST(Dialog, ASettingsFileThatMayNotBeWrittenIsNeverDamaged) {
    Machine m(Program::Linux);
    const std::string before = "[Screen Saver.Tunnix]\nSpeed= 4\nSize= 2\nMusic= 1\n";
    m.write_settings(before);
    StartOptions as_other_user;
    if (::geteuid() == 0) {
        // Root writes anywhere: the program runs as nobody, the folder and file stay root's.
        as_other_user.uid = 65534;
        as_other_user.gid = 65534;
        fs::permissions(m.scratch() / "home", fs::perms::all, fs::perm_options::replace);
        ASSERT_EQ(::chown((m.scratch() / "run").c_str(), 65534, 65534), 0);
    } else {
        fs::permissions(m.settings_file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
        fs::permissions(m.settings_dir(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    Process p = m.start("/c", as_other_user);
    ASSERT_TRUE(m.wait_for_dialog().has_value());
    ASSERT_TRUE(m.type({"Tab", "Tab", "Left", "Left", "Tab", "space", "Return"}));
    // OK could not save: a message says so and the dialog stays; Cancel then ends it.
    ASSERT_TRUE(m.wait_for_save_failed_message().has_value()) << "no word that the settings were not saved";
    EXPECT_TRUE(p.running()) << "the dialog ended as if the settings were saved";
    ASSERT_TRUE(m.dismiss_message());
    EXPECT_TRUE(p.running());
    ASSERT_TRUE(m.type({"Escape"}));
    EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(m.settings_text(), before);
    EXPECT_EQ(entries_in(m.settings_dir()), 1) << "no temporary file left beside it";
}

TEST(Dialog, CloseFromOutsideWritesNothing) {
    for (bool window_manager : {true, false}) {
        SCOPED_TRACE(window_manager ? "the window manager's close" : "SIGTERM");
        Machine m(Program::Linux);
        Process p = m.start("/c");
        const auto dialog = m.wait_for_dialog();
        ASSERT_TRUE(dialog.has_value());
        ASSERT_TRUE(m.type({"Tab", "Tab", "Left"}));
        if (window_manager)
            m.x().request_close(dialog->id);
        else
            p.signal(SIGTERM);
        EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
        // A close from outside ends it as closed: by the signal when one closed it.
        if (window_manager)
            EXPECT_EQ(p.exit_code(), 0);
        else
            EXPECT_EQ(p.end_signal(), SIGTERM);
        EXPECT_FALSE(fs::exists(m.settings_file()));
    }
}

TEST(Dialog, PictureForTheDocs) {
    Machine m(Program::Linux);
    Process p = m.start("/c");
    const auto dialog = m.wait_for_dialog();
    ASSERT_TRUE(dialog.has_value());
    ASSERT_FALSE(painted(m, dialog->geometry).empty());
    fs::create_directories(TUNNIX_SCREENSHOT_DIR);
    const fs::path picture = fs::path(TUNNIX_SCREENSHOT_DIR) / "linux-setup-dialog.png";
    ASSERT_TRUE(m.x().save_png(picture, dialog->geometry));
    EXPECT_GT(fs::file_size(picture), 1000u);
    ASSERT_TRUE(m.type({"Escape"}));
    EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
}

// Qt's own messages (here its platform plugin's debug lines, turned on as a user may turn them
// on) reach stderr only as trace lines, when the trace is asked for.
TEST(Dialog, QtsOwnMessagesGoToTheTraceOnly) {
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        Machine m(Program::Linux);
        Env env = m.env();
        env.push_back("QT_LOGGING_RULES=qt.qpa.*=true");
        if (traced) env.push_back("TUNNIX_TRACE=1");
        StartOptions options;
        options.log = (m.scratch() / "stderr").string();
        Process p(m.argv("/c"), env, options);
        ASSERT_TRUE(m.wait_for_dialog().has_value());
        ASSERT_TRUE(m.type({"Escape"}));
        EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
        EXPECT_EQ(p.exit_code(), 0);
        const std::string said = read_file(options.log).value_or("");
        if (!traced) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find("tunnix: window: Qt: "), std::string::npos) << said;
            std::istringstream lines(said);
            for (std::string line; std::getline(lines, line);)
                EXPECT_EQ(line.rfind("tunnix: ", 0), 0u) << "not a trace line: " << line;
        }
    }
}

}  // namespace
}  // namespace tunnix::e2e
