// Configure mode on every program: the setup dialog at its place, driven with the keyboard
// (tab order, arrows, access keys, Enter, Esc), and what it leaves in control.ini.

#include <algorithm>
#include <array>
#include <optional>

#include <gtest/gtest.h>

#include "every_program.h"
#include "ini.h"
#include "runtime/units.h"
#include "setup/setup_form.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSection = "Screen Saver.Tunnix";

// Another program's settings before and after ours, which must survive every write.
const char* const kShared =
    "[Other Saver]\r\nColour=7\r\nName=Stars\r\n\r\n"
    "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=0\r\nMusic=1\r\n\r\n"
    "[Last Section]\r\nKey= 42\r\n";

const char* const kSpaced = "; kept as it is\r\n[Screen Saver.Tunnix]\r\nSpeed=3\r\nSize=2\r\n\r\n[Other]\r\nk=v\r\n";

const char* const kAroundOurs =
    "[Desktop]\r\nWallpaper=(None)\r\n\r\n[Screen Saver.Tunnix]\r\nSize=3\r\n\r\n"
    "[Screen Saver.Marquee]\r\nSpeed=2\r\nText=Hello\r\n";

std::vector<std::string> keys(std::initializer_list<std::vector<std::string>> groups) {
    std::vector<std::string> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    return all;
}
std::vector<std::string> times(int n, const std::string& key) { return std::vector<std::string>(size_t(n), key); }

struct DialogCase {
    const char* name;
    const char* arguments;
    const char* initial;  // control.ini before the start; nullptr: no file
    std::vector<std::string> keys;
    std::optional<std::array<const char*, 3>> written;  // Speed, Size, Music; nothing: file unchanged
    bool read_only = false;  // control.ini immutable: OK's save fails, then Esc
    friend void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }
};

// From OK the tab order goes to the speed slider, the size slider, the box, then Cancel.
const DialogCase kCases[] = {
    {"DefaultsWithEnter", "/c", nullptr, {"Return"}, {{"1", "0", "1"}}},
    {"TabOrder", "/c", nullptr, {"Tab", "Tab", "Left", "Tab", "Right", "Tab", "space", "Return"}, {{"2", "1", "0"}}},
    {"TypedWithTab", "/c", nullptr,
     keys({{"Tab", "Tab"}, times(7, "Left"), {"Tab"}, times(4, "Right"), {"Tab", "space", "Return"}}),
     {{"8", "4", "0"}}},
    {"TypedWithTabWindowNumberAttached", "/c:1234", nullptr,
     keys({{"Tab", "Tab"}, times(7, "Left"), {"Tab"}, times(4, "Right"), {"Tab", "space", "Return"}}),
     {{"8", "4", "0"}}},
    {"TypedWithTabConfigureWinsOverRun", "/s /c", nullptr,
     keys({{"Tab", "Tab"}, times(7, "Left"), {"Tab"}, times(4, "Right"), {"Tab", "space", "Return"}}),
     {{"8", "4", "0"}}},
    // The access keys act at once: Enter right after Alt+M writes the box's new state.
    {"WorkedExample", "/c", kShared,
     keys({{"alt+t"}, times(7, "Left"), {"alt+s"}, times(4, "Right"), {"alt+m", "Return"}}), {{"8", "4", "0"}}},
    {"WindowNumberAttached", "/c:1234", "[Screen Saver.Tunnix]\r\nSpeed=5\r\nSize=3\r\nMusic=1\r\n",
     {"alt+t", "Home", "Return"}, {{"11", "3", "1"}}},
    {"ConfigureWinsOverRun", "/s /c", nullptr, {"Return"}, {{"1", "0", "1"}}},
    {"OkKeepsOtherProgramsSections", "/c", kAroundOurs, {"Return"}, {{"1", "3", "1"}}},
    {"GreyedBoxWrittenBack", "/c", "[Screen Saver.Tunnix]\r\nMusic=2\r\n", {"Return"}, {{"1", "0", "2"}}},
    {"GreyedBoxClickedTicks", "/c", "[Screen Saver.Tunnix]\r\nMusic=2\r\n", {"alt+m", "Return"}, {{"1", "0", "1"}}},
    {"AltOPressesOk", "/c", "[Screen Saver.Tunnix]\r\nSize=7\r\n", {"alt+s", "Left", "alt+o"}, {{"1", "6", "1"}}},
    {"EscapeCancels", "/c", kShared, {"alt+s", "Right", "alt+m", "Escape"}, std::nullopt},
    {"EscapeAfterTabbingLeavesTheFile", "/c", kSpaced,
     {"Tab", "Tab", "Left", "Left", "Tab", "Right", "Tab", "space", "Escape"}, std::nullopt},
    {"EscapeWithoutAFileWritesNone", "/c", nullptr, {"Tab", "Tab", "Left", "Escape"}, std::nullopt},
    {"AltCCancels", "/c", kShared, {"alt+t", "Left", "alt+c"}, std::nullopt},
    {"EnterOnCancelCancels", "/c", kShared, {"alt+m", "Tab", "Tab", "Return"}, std::nullopt},
    {"UnwritableFileNotDamaged", "/c", kShared, {"alt+m", "Return"}, std::nullopt, true},
};

// The dialog's client area in pixels at 120 DPI (12 twips a pixel).
Rect client_area_at_120_dpi() {
    const float tpp = twips_per_pixel_for_dpi(120.0f);
    const FormDesc& d = kSetUpFormDesc;
    return {twips_to_pixels(float(d.left), tpp), twips_to_pixels(float(d.top), tpp),
            twips_to_pixels(float(d.client_width), tpp), twips_to_pixels(float(d.client_height), tpp)};
}

// Files beside control.ini that a save would leave (a temp file named after it).
std::vector<std::string> settings_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find("control") != std::string::npos && name != "control.ini") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Dialog = OnEveryProgram<DialogCase>;

TEST_P(Dialog, OpensAtItsPlaceAndTheKeysDecideWhatIsWritten) {
    const DialogCase& c = which();
    Machine m(program());
    if (c.initial) m.write_settings(c.initial);
    fs::create_directories(m.settings_dir());
    const auto files_before = settings_files(m.settings_dir());
    std::optional<fs::file_time_type> written_at;
    if (c.initial) written_at = fs::last_write_time(m.settings_file());
    if (c.read_only) {
        const RunResult r = run({"chattr", "+i", m.settings_file().string()}, base_env(), 20s);
        ASSERT_TRUE(r.finished && r.exit_code == 0) << "cannot make control.ini unwritable here";
    }

    Process dialog = m.start(c.arguments);
    const auto window = m.wait_for_dialog();
    ASSERT_TRUE(window.has_value()) << "the setup dialog did not appear";
    const Rect client = client_area_at_120_dpi();
    if (m.windows()) {
        // wine draws the frame and the title bar in the same X window, around the client area.
        EXPECT_TRUE(window->geometry.contains(client));
        EXPECT_LE(client.x - window->geometry.x, 8);
        EXPECT_GT(client.y - window->geometry.y, 10) << "a title bar above the client area";
        EXPECT_LE(window->geometry.x + window->geometry.width - (client.x + client.width), 8);
        EXPECT_LE(window->geometry.y + window->geometry.height - (client.y + client.height), 8);
    } else {
        EXPECT_EQ(window->geometry, client);
    }

    ASSERT_TRUE(m.type(c.keys));
    if (c.read_only) {
        // The save fails: a message says so, and the dialog stays for OK again or Cancel.
        ASSERT_TRUE(m.wait_for_save_failed_message().has_value()) << "no word that the settings were not saved";
        EXPECT_TRUE(dialog.running()) << "the dialog ended as if the settings were saved";
        ASSERT_TRUE(m.dismiss_message());
        ASSERT_TRUE(m.type({"Escape"}));
    }
    ASSERT_TRUE(dialog.wait_for_exit(m.end_timeout())) << "the dialog stayed open";
    EXPECT_EQ(dialog.exit_code(), 0);
    EXPECT_EQ(settings_files(m.settings_dir()), files_before) << "a file was left beside control.ini";

    const std::optional<std::string> after = m.settings_text();
    if (!c.written) {
        if (c.initial) {
            EXPECT_EQ(after, std::string(c.initial)) << "control.ini changed";
            EXPECT_EQ(fs::last_write_time(m.settings_file()), *written_at) << "control.ini was written";
        } else {
            EXPECT_FALSE(after) << "control.ini was created";
        }
        return;
    }
    ASSERT_TRUE(after) << "control.ini was not written";
    const auto sections = parse_ini(*after);
    const IniSection* ours = find_section(sections, kSection);
    ASSERT_NE(ours, nullptr) << *after;
    // Exactly the three keys, each once; the order is the profile code's (existing keys keep
    // their place, new ones are appended).
    std::vector<std::string> got = without_value_blanks(ours->lines);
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
            EXPECT_EQ(without_value_blanks(now->lines), without_value_blanks(before.lines))
                << "section [" << before.name << "] changed";
        }
    }
}

TUNNIX_E2E_ON_EVERY_PROGRAM(Dialog, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace tunnix::e2e
