/*
 * Checks that start reads the argument text and the runtime to choose a mode, driving a
 * FakeRuntime that records every call, each shown window, profile reads and writes and each
 * foreign window for the assertions. The parameterised dispatch table pairs an argument text with
 * the window name that must be shown, or with nullptr when start must throw ProgramEnded; the same
 * table also checks that start_mode agrees with that choice. Further tests cover loading settings
 * before any mode, ending at once when another copy runs, and staying quiet after the window
 * closes. The module tests cover words and the daemon's window variable choosing a foreign window,
 * with command-line settings overriding the profile without writing it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "app/start.h"
#include "tests/support/fake_runtime.h"
#include "settings/settings.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;
using fake::ProgramEnded;

// One row of the dispatch table: name labels the generated case, arguments is the raw argument
// text given to the runtime, and shown is the window name that must be shown.
struct Dispatch {
    const char* name;
    const char* arguments;
    const char* shown;  // nullptr: no window, ExitSaver
};

class StartDispatch : public ::testing::TestWithParam<Dispatch> {};

// In the shown cases the empty on_show lets the modal display return at once, so start returns
// normally. In every other case the last two recorded calls must be show_cursor(TRUE) and then
// end_now.
TEST_P(StartDispatch, ChoosesTheModeFromTheArgumentText) {
    FakeRuntime rt;
    rt.arguments = GetParam().arguments;
    rt.on_show = [](Form&, fake::FakeWindow&) {};  // the window closes from outside at once
    Settings s;
    if (GetParam().shown) {
        start(rt, s);  // returns when the modal display returns
        ASSERT_EQ(rt.shown.size(), 1u);
        EXPECT_EQ(rt.shown[0], GetParam().shown);
    } else {
        EXPECT_THROW(start(rt, s), ProgramEnded);
        EXPECT_TRUE(rt.shown.empty());
        // ExitSaver: the pointer is made visible, then the end.
        ASSERT_GE(rt.calls.size(), 2u);
        // end()[-2] is the next-to-last call; the size assertion above guarantees it exists.
        EXPECT_EQ(rt.calls.end()[-2], "show_cursor(TRUE)");
        EXPECT_EQ(rt.calls.back(), "end_now");
    }
}

// The Linux program picks its display from this before the start runs: it must be the mode
// the start then shows.
TEST_P(StartDispatch, TheModeKnownBeforeAnyDisplayIsTheOneTheStartShows) {
    const char* shown = GetParam().shown;
    // Turns the expected window into a mode: no window gives None, "Tunnix" gives Saver, and any
    // other window (here only SetUpForm) gives Setup. For example, "/s /c" expects SetUpForm, so
    // start_mode must return Setup.
    const StartMode expected = !shown                            ? StartMode::None
                               : std::string(shown) == "Tunnix" ? StartMode::Saver
                                                                 : StartMode::Setup;
    EXPECT_EQ(start_mode(GetParam().arguments), expected);
}

// The rows pin the matching rules. Matching is case-sensitive, so /S and /C end. "/c" wins over
// "/s" in either order. "/s" is found anywhere, even inside "x/sy". "/ s" and "-s" match nothing.
// "/p" and "/a" end whether or not a number follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartDispatch,
    ::testing::Values(Dispatch{"Run", "/s", "Tunnix"}, Dispatch{"Configure", "/c", "SetUpForm"},
                      Dispatch{"ConfigureWithWindow", "/c:1234", "SetUpForm"},
                      Dispatch{"RunThenConfigure", "/s /c", "SetUpForm"},
                      Dispatch{"ConfigureThenRun", "/c /s", "SetUpForm"}, Dispatch{"CapitalS", "/S", nullptr},
                      Dispatch{"CapitalC", "/C", nullptr}, Dispatch{"Preview", "/p 1234", nullptr},
                      Dispatch{"Password", "/a", nullptr}, Dispatch{"PasswordWithWindow", "/a 5678", nullptr},
                      Dispatch{"Nothing", "", nullptr}, Dispatch{"RunAfterOtherWords", "foo bar /s", "Tunnix"},
                      Dispatch{"RunInsideAWord", "x/sy", "Tunnix"}, Dispatch{"SlashBlankS", "/ s", nullptr},
                      Dispatch{"DashS", "-s", nullptr}),
    case_names::ByName());

// "/p 1234" chooses no mode, yet the profile and the Windows directory are still read before the
// end. Speed and Music, absent from the profile, come out as 1, and the stored " 7", with its
// leading blank, reads as Size 7.
TEST(Start, LoadsSettingsAndWindowsDirectoryEvenWhenNoModeIsChosen) {
    FakeRuntime rt;
    rt.arguments = "/p 1234";
    rt.profile[{"Screen Saver.Tunnix", "Size"}] = " 7";
    rt.windows_directory = "C:\\WINNT";
    Settings s;
    EXPECT_THROW(start(rt, s), ProgramEnded);
    EXPECT_EQ(s.Speed, 1);
    EXPECT_EQ(s.Size, 7);
    EXPECT_EQ(s.Music, 1);
    EXPECT_EQ(s.WinDir, "C:\\WINNT");
}

// Each mode's window opens on the settings the file holds and the Windows directory.
TEST(Start, EachWindowOpensOnTheLoadedSettings) {
    // Both the setup and saver modes are tried. at_show copies s inside on_show, so the checks see
    // the values as the window opened, not after it closed.
    for (const char* args : {"/c", "/s"}) {
        FakeRuntime rt;
        rt.arguments = args;
        rt.sheet = {};
        rt.profile[{"Screen Saver.Tunnix", "Speed"}] = " 4";
        rt.profile[{"Screen Saver.Tunnix", "Size"}] = " 6";
        rt.profile[{"Screen Saver.Tunnix", "Music"}] = " 0";
        rt.windows_directory = "C:\\WINNT";
        Settings s;
        Settings at_show;
        rt.on_show = [&](Form&, fake::FakeWindow&) { at_show = s; };
        start(rt, s);
        ASSERT_EQ(rt.shown.size(), 1u) << args;
        EXPECT_EQ(at_show.Speed, 4) << args;
        EXPECT_EQ(at_show.Size, 6) << args;
        EXPECT_EQ(at_show.Music, 0) << args;
        EXPECT_EQ(at_show.WinDir, "C:\\WINNT") << args;
    }
}

// For each argument text, the empty one included, the only calls are the copy check and end_now.
// cursor_counter stays at -1, no profile is read and s keeps its defaults, so start stops before
// loading anything.
TEST(Start, ASecondCopyEndsAtOnceTouchingNothing) {
    for (const char* args : {"/s", "/c", ""}) {
        FakeRuntime rt;
        rt.other_copy = true;
        rt.arguments = args;
        rt.cursor_counter = -1;
        Settings s;
        EXPECT_THROW(start(rt, s), ProgramEnded);
        EXPECT_EQ(rt.calls, (std::vector<std::string>{"another_copy_running", "end_now"})) << args;
        EXPECT_EQ(rt.profile_reads, 0);
        EXPECT_EQ(rt.cursor_counter, -1);
        EXPECT_TRUE(rt.shown.empty());
        EXPECT_EQ(s.Speed, 0);
        EXPECT_TRUE(s.WinDir.empty());
    }
}

TEST(Start, AfterTheWindowIsClosedFromOutsideNothingMoreHappens) {
    FakeRuntime rt;
    rt.arguments = "/c";
    size_t calls_at_close = 0;
    // Records how many calls had been made while the window was showing; equality after start
    // returns means no runtime call followed the close.
    rt.on_show = [&](Form&, fake::FakeWindow&) { calls_at_close = rt.calls.size(); };
    Settings s;
    start(rt, s);
    EXPECT_EQ(rt.calls.size(), calls_at_close);
    EXPECT_TRUE(rt.profile_writes.empty());
}

// words are the separate command-line words given to the runtime. daemon_window is what the fake
// reports for the daemon's window variable, or nullopt when it is unset. screen_root and id
// describe the foreign window start must draw into.
struct ModuleCase {
    const char* what;
    std::vector<std::string> words;
    std::optional<std::string> daemon_window;  // $XSCREENSAVER_WINDOW
    bool screen_root;
    uint32_t id;
};

class StartModule : public ::testing::TestWithParam<ModuleCase> {};

// Module mode takes no notice of other copies: the daemon runs one per monitor.
TEST_P(StartModule, DrawsIntoTheWindowNamedWhateverOtherCopiesRun) {
    const ModuleCase& c = GetParam();
    FakeRuntime rt;
    rt.modules = true;
    rt.other_copy = true;
    rt.words = c.words;
    rt.module_window = c.daemon_window;
    // Joins the words with single blanks into the argument text, so text-based dispatch also sees
    // any "/s" or "/c" a case carries.
    for (const std::string& word : c.words) rt.arguments += (rt.arguments.empty() ? "" : " ") + word;
    rt.on_show = [](Form&, fake::FakeWindow&) {};
    Settings s;
    start(rt, s);
    ASSERT_EQ(rt.foreign_windows.size(), 1u);
    EXPECT_EQ(rt.foreign_windows[0].screen_root, c.screen_root);
    EXPECT_EQ(rt.foreign_windows[0].id, c.id);
    EXPECT_EQ(rt.shown, (std::vector<std::string>{"Tunnix"}));
    // other_copy is true, yet neither the copy check nor end_now is called.
    EXPECT_EQ(std::count(rt.calls.begin(), rt.calls.end(), "another_copy_running"), 0);
    EXPECT_EQ(std::count(rt.calls.begin(), rt.calls.end(), "end_now"), 0);
    EXPECT_TRUE(rt.profile_writes.empty());
    EXPECT_EQ(rt.cursor_counter, -1);  // hidden as the saver hides it; the layer leaves the look to the owner
}

// An explicit id is taken as given, in hex or in the "-window-id=42" form. "--root" takes the
// daemon's window when the variable is set, and the screen root with id 0 otherwise. In every case
// the module switches take precedence over "/s" or "/c" in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartModule,
    ::testing::Values(ModuleCase{"preview", {"--window-id", "0x1a00003"}, std::nullopt, false, 0x1a00003},
                      ModuleCase{"daemon", {"--root"}, "0x2c00007", false, 0x2c00007},
                      ModuleCase{"root", {"--root"}, std::nullopt, true, 0},
                      ModuleCase{"beats /s", {"/s", "-window-id=42"}, std::nullopt, false, 42},
                      ModuleCase{"beats /c", {"--root", "/c"}, "99", false, 99}),
    [](const auto& info) {
        // Keeps letters and digits and turns every other character into '_', so "beats /s" becomes
        // "beats__s".
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(uint8_t(ch)); }, '_');
        return name;
    });

// The profile holds other values for all three settings, yet each switch replaces its value.
// "--no-music" gives Music 0 without any request to turn music on or off and without setting media
// on the window.
TEST(StartModule, TheCommandLinesSettingsWinOverTheFileWhichStaysUnwritten) {
    FakeRuntime rt;
    rt.modules = true;
    rt.words = {"--window-id", "7", "--speed", "11", "--size", "4", "--no-music"};
    rt.profile[{"Screen Saver.Tunnix", "Speed"}] = " 3";
    rt.profile[{"Screen Saver.Tunnix", "Size"}] = " 10";
    rt.profile[{"Screen Saver.Tunnix", "Music"}] = " 1";
    rt.windows_directory = "C:\\WINNT";
    rt.on_show = [](Form&, fake::FakeWindow&) {};
    Settings s;
    start(rt, s);
    EXPECT_EQ(s.Speed, 1);  // the fastest step
    EXPECT_EQ(s.Size, 4);
    EXPECT_EQ(s.Music, 0);
    EXPECT_EQ(s.WinDir, "C:\\WINNT");
    EXPECT_EQ(rt.music_turn_asks, 0);
    EXPECT_TRUE(rt.window.media.empty());
    EXPECT_TRUE(rt.profile_writes.empty());
}

// A window id of 0, one that is not a number, and a switch with no value after it all end the
// program before any profile read, foreign window or display.
TEST(StartModule, AWindowIdThatNamesNoWindowEndsAtOnce) {
    for (std::vector<std::string> words : {std::vector<std::string>{"--window-id", "0"},
                                           std::vector<std::string>{"--window-id", "nowhere"},
                                           std::vector<std::string>{"--window-id"}}) {
        FakeRuntime rt;
        rt.modules = true;
        rt.words = words;
        Settings s;
        EXPECT_THROW(start(rt, s), ProgramEnded) << words.back();
        EXPECT_TRUE(rt.foreign_windows.empty());
        EXPECT_TRUE(rt.shown.empty());
        EXPECT_EQ(rt.profile_reads, 0);
    }
}

// Where the platform has no modules the switches are words like any other: the argument text decides.
TEST(StartModule, APlatformWithoutModulesReadsOnlyTheArgumentText) {
    // With modules off, "--root" alone chooses no mode, so the program ends even though
    // module_window is set. Once "/s" is also present, the saver window shows, but no foreign
    // window is made.
    FakeRuntime alone;
    alone.words = {"--root"};
    alone.arguments = "--root";
    alone.module_window = "0x2c00007";
    Settings s;
    EXPECT_THROW(start(alone, s), ProgramEnded);
    EXPECT_TRUE(alone.foreign_windows.empty());
    EXPECT_TRUE(alone.shown.empty());

    FakeRuntime with_s;
    with_s.words = {"/s", "--root"};
    with_s.arguments = "/s --root";
    with_s.on_show = [](Form&, fake::FakeWindow&) {};
    Settings t;
    start(with_s, t);
    EXPECT_TRUE(with_s.foreign_windows.empty());
    EXPECT_EQ(with_s.shown, (std::vector<std::string>{"Tunnix"}));
}

}  // namespace
}  // namespace tunnix
