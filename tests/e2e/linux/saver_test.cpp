// Run mode on Xvfb: the enlarged frame in its exact pixel rectangle, the input that ends the
// saver, the hidden pointer, a second copy, and a close from outside.

#include <signal.h>

#include <gtest/gtest.h>

#include "session.h"

namespace tunnix::e2e {
namespace {

std::string quiet_settings(int size) {
    // Music off: the saver tests look at the screen, not at the sound card.
    return "[Screen Saver.Tunnix]\nSpeed= 1\nSize= " + std::to_string(size) + "\nMusic= 0\n";
}

const Rect kSize0Box{280, 210, 240, 180};  // 800 by 600, any DPI

struct LayoutCase {
    const char* name;
    int width, height, dpi;
    int size;
    Rect box;
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class SaverLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SaverLayout, ShowsTheEnlargedCellExactlyInItsRectangleAndAnimates) {
    const LayoutCase& c = GetParam();
    Session s(c.width, c.height, c.dpi);
    s.write_settings(quiet_settings(c.size));
    Process saver = s.start("/s");
    const int first = s.wait_for_frame(c.box);
    ASSERT_GE(first, 0) << "one of the 21 cells, stretched exactly, in its rectangle, black around it";
    EXPECT_GE(s.wait_for_other_frame(c.box, first), 0) << "the picture changes";
    EXPECT_TRUE(saver.running());
    ASSERT_TRUE(s.x().xdotool({"key", "space"}));
    EXPECT_TRUE(saver.wait_for_exit(5s));
    EXPECT_EQ(saver.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, SaverLayout,
                         ::testing::Values(LayoutCase{"Size0_800x600_120dpi", 800, 600, 120, 0, kSize0Box},
                                           LayoutCase{"Size5_800x600_120dpi", 800, 600, 120, 5, {140, 105, 520, 390}},
                                           LayoutCase{"Size10_800x600_120dpi", 800, 600, 120, 10, {0, 0, 800, 600}},
                                           LayoutCase{"Size10_1280x1024_120dpi", 1280, 1024, 120, 10,
                                                      {0, 32, 1280, 960}},
                                           // Pixels, not twips, decide the picture: the same at 96 DPI.
                                           LayoutCase{"Size5_800x600_96dpi", 800, 600, 96, 5, {140, 105, 520, 390}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
    const char* name;
    std::vector<std::string> xdotool;
    friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
};

class SaverInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(SaverInput, EndsTheSaverAtOnce) {
    Session s(800, 600, 120);
    s.write_settings(quiet_settings(0));
    Process saver = s.start("/s");
    ASSERT_GE(s.wait_for_frame(kSize0Box), 0);
    ASSERT_TRUE(s.x().xdotool(GetParam().xdotool));
    EXPECT_TRUE(saver.wait_for_exit(5s));
    EXPECT_EQ(saver.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SaverInput,
    ::testing::Values(InputCase{"OnePixelRight", {"mousemove_relative", "1", "0"}},
                      InputCase{"OnePixelUp", {"mousemove_relative", "--", "0", "-1"}},
                      InputCase{"LeftClick", {"click", "1"}}, InputCase{"RightClick", {"click", "3"}},
                      InputCase{"Letter", {"key", "a"}}, InputCase{"ShiftAlone", {"key", "Shift_L"}},
                      InputCase{"Tab", {"key", "Tab"}}, InputCase{"Escape", {"key", "Escape"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaverRun, RestingPointerDoesNotEndItAndAHeldButtonEndsItOnRelease) {
    Session s(800, 600, 120);
    s.write_settings(quiet_settings(0));
    Process saver = s.start("/s");
    ASSERT_GE(s.wait_for_frame(kSize0Box), 0);
    EXPECT_TRUE(saver.stays_running(1s)) << "the pointer's first report only records where it rests";
    ASSERT_TRUE(s.x().xdotool({"mousedown", "1"}));
    EXPECT_TRUE(saver.stays_running(750ms)) << "a held button is no click yet";
    ASSERT_TRUE(s.x().xdotool({"mouseup", "1"}));
    EXPECT_TRUE(saver.wait_for_exit(5s));
    EXPECT_EQ(saver.exit_code(), 0);
}

TEST(SaverRun, PointerIsHiddenWhileTheSaverRuns) {
    Session s(800, 600, 120);
    s.write_settings(quiet_settings(5));
    ASSERT_FALSE(s.x().pointer_hidden()) << "the server's own pointer shows before";
    Process saver = s.start("/s");
    ASSERT_GE(s.wait_for_frame({140, 105, 520, 390}), 0);
    EXPECT_TRUE(s.x().pointer_hidden());
    ASSERT_TRUE(s.x().xdotool({"key", "a"}));
    EXPECT_TRUE(saver.wait_for_exit(5s));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (s.x().pointer_hidden() && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_FALSE(s.x().pointer_hidden()) << "the pointer shows again once the saver has gone";
}

TEST(SaverRun, SecondCopyEndsAtOnceWithNoWindowAndTheFirstRunsOn) {
    Session s(800, 600, 120);
    s.write_settings(quiet_settings(0));
    Process first = s.start("/s");
    const int cell = s.wait_for_frame(kSize0Box);
    ASSERT_GE(cell, 0);
    for (const char* arguments : {"/s", "/c", "/p 1234"}) {
        SCOPED_TRACE(arguments);
        s.x().watch_window_creation();
        Process second = s.start(arguments);
        EXPECT_TRUE(second.wait_for_exit(5s));
        EXPECT_EQ(second.exit_code(), 0);
        EXPECT_EQ(s.x().windows_created(), 0);
    }
    EXPECT_TRUE(first.running());
    EXPECT_GE(s.wait_for_other_frame(kSize0Box, cell), 0) << "the first copy still animates";
}

TEST(SaverRun, CloseFromOutsideEndsTheProgramNormally) {
    const struct {
        const char* how;
        bool window_manager;  // else SIGTERM
    } cases[] = {{"the window manager's close", true}, {"SIGTERM", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Session s(800, 600, 120);
        s.write_settings(quiet_settings(0));
        Process saver = s.start("/s");
        ASSERT_GE(s.wait_for_frame(kSize0Box), 0);
        if (c.window_manager) {
            const auto window = s.x().window_titled("Form1");
            ASSERT_TRUE(window.has_value());
            s.x().request_close(window->id);
        } else {
            saver.signal(SIGTERM);
        }
        EXPECT_TRUE(saver.wait_for_exit(5s));
        EXPECT_EQ(saver.exit_code(), 0) << "the modal display returned and start-up ended";
    }
}

}  // namespace
}  // namespace tunnix::e2e
