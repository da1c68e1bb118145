#include <gtest/gtest.h>

#include <algorithm>

#include "app/start.h"
#include "tests/support/fake_runtime.h"
#include "settings/settings.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;
using fake::ProgramEnded;

struct Dispatch {
    const char* arguments;
    const char* shown;  // nullptr: no window, ExitSaver
};

class StartDispatch : public ::testing::TestWithParam<Dispatch> {};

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
        EXPECT_EQ(rt.calls.end()[-2], "show_cursor(TRUE)");
        EXPECT_EQ(rt.calls.back(), "end_now");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartDispatch,
    ::testing::Values(Dispatch{"/s", "Tunnix"}, Dispatch{"/c", "SetUpForm"}, Dispatch{"/c:1234", "SetUpForm"},
                      Dispatch{"/s /c", "SetUpForm"}, Dispatch{"/c /s", "SetUpForm"},
                      Dispatch{"/S", nullptr}, Dispatch{"/C", nullptr}, Dispatch{"/p 1234", nullptr},
                      Dispatch{"/a", nullptr}, Dispatch{"/a 5678", nullptr}, Dispatch{"", nullptr},
                      Dispatch{"foo bar /s", "Tunnix"}, Dispatch{"x/sy", "Tunnix"}, Dispatch{"/ s", nullptr},
                      Dispatch{"-s", nullptr}));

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

TEST(Start, RunsItsStepsInOrder) {
    FakeRuntime rt;
    rt.arguments = "/c";
    rt.on_show = [](Form&, fake::FakeWindow&) {};
    Settings s;
    start(rt, s);
    std::vector<std::string> expected = {"another_copy_running",
                                         "read Speed from control.ini",
                                         "read Size from control.ini",
                                         "read Music from control.ini",
                                         "get_windows_directory",
                                         "argument_text",
                                         "show_modal SetUpForm"};
    std::vector<std::string> head(rt.calls.begin(), rt.calls.begin() + std::min(rt.calls.size(), expected.size()));
    EXPECT_EQ(head, expected);
}

TEST(Start, RunModeFetchesTheArgumentTextAgain) {
    FakeRuntime rt;
    rt.arguments = "/s";
    rt.on_show = [](Form&, fake::FakeWindow&) {};
    Settings s;
    start(rt, s);
    EXPECT_EQ(std::count(rt.calls.begin(), rt.calls.end(), "argument_text"), 2);
}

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
    rt.on_show = [&](Form&, fake::FakeWindow&) { calls_at_close = rt.calls.size(); };
    Settings s;
    start(rt, s);
    EXPECT_EQ(rt.calls.size(), calls_at_close);
    EXPECT_TRUE(rt.profile_writes.empty());
}

}  // namespace
}  // namespace tunnix
