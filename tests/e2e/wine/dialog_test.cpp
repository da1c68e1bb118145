// Configure mode of the 64-bit build under wine: the setup dialog driven with the keyboard,
// and what it leaves in drive_c/windows/control.ini.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>

#include "support.h"
#include "wine_session.h"

namespace e2e {
namespace {

const std::string kTitle = "Tunnix Screen Saver Setup";
const std::string kSection = "Screen Saver.Tunnix";

// Another program's settings before and after ours, which must survive every write.
const std::string kShared =
    "[Other Saver]\r\nColour=7\r\nName=Stars\r\n\r\n"
    "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=0\r\nMusic=1\r\n\r\n"
    "[Last Section]\r\nKey= 42\r\n";

struct DialogCase {
    const char* name;
    const char* arguments;
    const char* initial;  // control.ini before the start; nullptr: no file
    std::vector<std::string> keys;
    std::optional<std::array<const char*, 3>> written;  // Speed, Size, Music; nothing: file unchanged
    bool read_only = false;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

const DialogCase kCases[] = {
    {"DefaultsWithEnter", "/c", nullptr, {"Return"}, {{"1", "0", "1"}}},
    {"WorkedExample", "/c", kShared.c_str(),
     {"alt+t", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "alt+s", "Right", "Right", "Right", "Right",
      "alt+m", "Return"},
     {{"8", "4", "0"}}},
    {"WindowNumberAttached", "/c:1234", "[Screen Saver.Tunnix]\r\nSpeed=5\r\nSize=3\r\nMusic=1\r\n",
     {"alt+t", "Home", "Return"}, {{"11", "3", "1"}}},
    {"ConfigureWinsOverRun", "/s /c", nullptr, {"Return"}, {{"1", "0", "1"}}},
    {"GreyedBoxWrittenBack", "/c", "[Screen Saver.Tunnix]\r\nMusic=2\r\n", {"Return"}, {{"1", "0", "2"}}},
    {"GreyedBoxClickedTicks", "/c", "[Screen Saver.Tunnix]\r\nMusic=2\r\n", {"alt+m", "Return"}, {{"1", "0", "1"}}},
    {"AltOPressesOk", "/c", "[Screen Saver.Tunnix]\r\nSize=7\r\n", {"alt+s", "Left", "alt+o"}, {{"1", "6", "1"}}},
    {"TabOrder", "/c", nullptr, {"Tab", "Tab", "Left", "Tab", "Right", "Tab", "space", "Return"}, {{"2", "1", "0"}}},
    {"EscapeCancels", "/c", kShared.c_str(), {"alt+s", "Right", "alt+m", "Escape"}, std::nullopt},
    {"AltCCancels", "/c", kShared.c_str(), {"alt+t", "Left", "alt+c"}, std::nullopt},
    {"EnterOnCancelCancels", "/c", kShared.c_str(), {"alt+m", "Tab", "Tab", "Return"}, std::nullopt},
    {"UnwritableFileNotDamaged", "/c", kShared.c_str(), {"alt+m", "Return"}, std::nullopt, true},
};

// The system's profile code may drop the blank the program writes after "=" (wine does, and
// rewrites every section that way); real Windows versions differ. Either form is accepted.
std::string without_value_blank(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 >= line.size() || line[eq + 1] != ' ') return line;
    return line.substr(0, eq + 1) + line.substr(eq + 2);
}

std::vector<std::string> normalised(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(without_value_blank(l));
    return out;
}

class DialogWine : public testing::TestWithParam<DialogCase> {};

TEST_P(DialogWine, KeysDecideWhatIsWritten) {
    const DialogCase& c = GetParam();
    WineSession session(800, 600);
    if (c.initial) write_file(session.control_ini(), c.initial);
    if (c.read_only) {
        auto code = run({"chattr", "+i", session.control_ini()}, {"PATH=/usr/bin:/bin"}, kEndTimeout);
        ASSERT_TRUE(code && *code == 0) << "cannot make control.ini unwritable here";
    }
    // Without a window manager the keyboard goes to the window under the pointer.
    session.xdotool({"mousemove", "380", "300"});

    Child dialog = session.start_saver(c.arguments);
    ASSERT_TRUE(session.wait_for_window(kTitle, kStartTimeout)) << "the setup dialog did not appear";
    EXPECT_TRUE(running(dialog));

    if (std::string(c.name) == "DefaultsWithEnter") {
        // Once the dialog has painted (two equal screenshots), it is kept for the documentation.
        std::optional<Image> previous;
        const bool stable = wait_until(
            [&] {
                auto shot = session.screenshot();
                const bool same = shot && previous && shot->pixels == previous->pixels;
                previous = std::move(shot);
                return same;
            },
            milliseconds(10000), milliseconds(200));
        ASSERT_TRUE(stable);
        // The client area is 3960 x 2700 twips at 2580, 2316: 330 x 225 pixels at 215, 193.
        const Rect window = non_black_box(*previous);
        EXPECT_LE(window.x, 215);
        EXPECT_LT(window.y, 193 - 10) << "no title bar above the client area";
        EXPECT_GE(window.x + window.width, 215 + 330);
        EXPECT_GE(window.y + window.height, 193 + 225);
        EXPECT_LE(window.x + window.width, 215 + 330 + 8) << "client area wider than its twips";
        EXPECT_LE(window.y + window.height, 193 + 225 + 8) << "client area taller than its twips";
        EXPECT_TRUE(session.save_trimmed_png(TUNNIX_SCREENSHOT_DIR "/windows-setup-dialog.png"));
    }

    std::vector<std::string> keys = {"key", "--delay", "40"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    ASSERT_TRUE(session.xdotool(keys));
    auto code = wait_exit(dialog, kEndTimeout);
    ASSERT_TRUE(code) << "the dialog stayed open";
    EXPECT_EQ(*code, 0);

    const std::optional<std::string> after = read_file(session.control_ini());
    if (!c.written) {
        if (c.initial)
            EXPECT_EQ(after, std::string(c.initial)) << "control.ini changed";
        else
            EXPECT_FALSE(after) << "control.ini was created";
        return;
    }
    ASSERT_TRUE(after) << "control.ini was not written";
    const auto sections = parse_ini(*after);
    const IniSection* ours = find_section(sections, kSection);
    ASSERT_NE(ours, nullptr) << *after;
    // Exactly the three keys, each once; the order is the profile code's (existing keys keep
    // their place, new ones are appended).
    std::vector<std::string> got = normalised(ours->lines);
    std::vector<std::string> want = {std::string("Speed=") + (*c.written)[0], std::string("Size=") + (*c.written)[1],
                                     std::string("Music=") + (*c.written)[2]};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << *after;
    if (c.initial) {
        for (const IniSection& before : parse_ini(c.initial)) {
            if (before.name == kSection) continue;
            const IniSection* now = find_section(sections, before.name);
            ASSERT_NE(now, nullptr) << "section [" << before.name << "] lost:\n" << *after;
            EXPECT_EQ(normalised(now->lines), normalised(before.lines)) << "section [" << before.name << "] changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, DialogWine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST(DialogWineClose, ClosedFromOutsideWritesNothing) {
    WineSession session(800, 600);
    write_file(session.control_ini(), kShared);
    session.xdotool({"mousemove", "380", "300"});
    Child dialog = session.start_saver("/c");
    ASSERT_TRUE(session.wait_for_window(kTitle, kStartTimeout));
    ASSERT_TRUE(session.xdotool({"key", "alt+m"}));
    // taskkill without /f asks the windows to close (WM_CLOSE).
    session.wine({"taskkill", "/im", "tunnix.scr"}, kEndTimeout);
    auto code = wait_exit(dialog, kEndTimeout);
    ASSERT_TRUE(code) << "a close request did not end the program";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(read_file(session.control_ini()), kShared) << "control.ini changed";
}

}  // namespace
}  // namespace e2e
