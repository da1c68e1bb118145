// Run mode on every program: the enlarged cell exactly in its box on black, changing; the input
// that ends the saver and the resting pointer that does not; the hidden pointer; a second copy.

#include <gtest/gtest.h>

#include "every_program.h"

namespace tunnix::e2e {
namespace {

std::string quiet_settings(int size) {
    // Music off: these tests look at the screen, not at the sound card.
    return "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=" + std::to_string(size) + "\r\nMusic=0\r\n";
}

const FrameView kSize0{{280, 210, 240, 180}};
const FrameView kSize5{{140, 105, 520, 390}};

struct Layout {
    const char* name;
    int width, height, dpi;
    int size;
    FrameView view;  // where the enlarged cell must appear (its visible part)
    friend void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }
};

// The display box's worked examples. Pixels, not twips, decide the picture: the same at 96
// DPI. Size 20 (a hand-edited file) makes a box larger than the screen at negative
// coordinates; Size -2 one smaller than a cell.
const Layout kLayouts[] = {
    {"Size0_800x600", 800, 600, 120, 0, kSize0},
    {"Size5_800x600", 800, 600, 120, 5, kSize5},
    {"Size10_800x600", 800, 600, 120, 10, {{0, 0, 800, 600}}},
    {"Size10_1280x1024", 1280, 1024, 120, 10, {{0, 32, 1280, 960}}},
    {"Size5_800x600_96dpi", 800, 600, 96, 5, kSize5},
    {"Size20_800x600", 800, 600, 120, 20, {{0, 0, 800, 600}, 1360, 1020, 280, 210}},
    {"SizeMinus2_800x600", 800, 600, 120, -2, {{336, 252, 128, 96}}},
};

using SaverLayout = OnEveryProgram<Layout>;

TEST_P(SaverLayout, ShowsTheEnlargedCellExactlyInItsBoxAndAnimates) {
    const Layout& l = which();
    Machine m(program(), l.width, l.height, l.dpi);
    m.write_settings(quiet_settings(l.size));
    const ExpectedFrames frames(l.view);
    ASSERT_TRUE(frames.loaded());
    Process saver = m.start("/s");
    const int first = m.wait_for_cell(frames, m.start_timeout());
    ASSERT_GE(first, 0) << "one of the 21 cells, stretched exactly, in its box, black around it";
    EXPECT_GE(m.wait_for_cell(frames, 10s, first), 0) << "the picture changes";
    EXPECT_TRUE(saver.running()) << "the saver ended by itself";
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

TUNNIX_E2E_ON_EVERY_PROGRAM(SaverLayout, ::testing::ValuesIn(kLayouts));

struct Input {
    const char* name;
    std::vector<std::string> xdotool;
    friend void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }
};

const Input kInputs[] = {
    {"OnePixelRight", {"mousemove_relative", "1", "0"}},
    {"OnePixelUp", {"mousemove_relative", "--", "0", "-1"}},
    {"LeftClick", {"click", "1"}},
    {"RightClick", {"click", "3"}},
    // X's buttons 4 to 7 are the wheels' notches, 8 and 9 the side buttons (back, forward).
    {"WheelDown", {"click", "5"}},
    {"WheelUp", {"click", "4"}},
    {"WheelLeft", {"click", "6"}},
    {"WheelRight", {"click", "7"}},
    {"TenWheelNotches", {"click", "--repeat", "10", "--delay", "20", "5"}},
    {"BackButton", {"click", "8"}},
    {"ForwardButton", {"click", "9"}},
    {"Letter", {"key", "a"}},
    {"ShiftAlone", {"key", "Shift_L"}},
    {"AltAlone", {"key", "alt"}},
    {"KeyWithModifiers", {"key", "ctrl+shift+F5"}},
    {"Tab", {"key", "Tab"}},
    {"Escape", {"key", "Escape"}},
};

using SaverInput = OnEveryProgram<Input>;

TEST_P(SaverInput, ARestingPointerKeepsItAndTheInputEndsIt) {
    Machine m(program());
    m.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    // The pointer rests where the window came up: its first report only records the place.
    EXPECT_TRUE(saver.stays_running(1500ms)) << "ended under a resting pointer";
    ASSERT_TRUE(m.x().xdotool(which().xdotool));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout())) << which().name << " did not end the saver";
    EXPECT_EQ(saver.exit_code(), 0);
}

TUNNIX_E2E_ON_EVERY_PROGRAM(SaverInput, ::testing::ValuesIn(kInputs));

// The screen changes size while the saver runs (a resolution change, a monitor plugged in or
// out): the saver covers the new screen at once, no desktop showing anywhere, with the box
// laid out for the new size. The desktop has a colour of its own so that it shows if uncovered.
struct ScreenChange {
    const char* name;
    ScreenSize from, to;
    FrameView before, after;  // at Size 5
    friend void PrintTo(const ScreenChange& c, std::ostream* os) { *os << c.name; }
};

constexpr uint32_t kDesktop = 0x3A6EA5;
const FrameView kSize5At1280x1024{{260, 227, 760, 570}};

const ScreenChange kGrow{"Grow800x600To1280x1024", {800, 600}, {1280, 1024}, kSize5, kSize5At1280x1024};
const ScreenChange kShrink{"Shrink1280x1024To800x600", {1280, 1024}, {800, 600}, kSize5At1280x1024, kSize5};

using SaverScreenChange = OnEveryProgram<ScreenChange>;

TEST_P(SaverScreenChange, CoversTheNewScreenAtOnceWithTheBoxLaidOutForIt) {
    const ScreenChange& c = which();
    Machine m(program(), c.from.width, c.from.height, 120, c.to);
    m.x().paint_desktop(kDesktop);
    m.write_settings(quiet_settings(5));
    const ExpectedFrames before(c.before), after(c.after);
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(before, m.start_timeout()), 0);
    ASSERT_TRUE(m.x().set_screen_size(c.to.width, c.to.height));
    const int cell = m.wait_for_cell(after, 10s);
    ASSERT_GE(cell, 0) << "the box is not where the new size puts it, or the desktop shows: "
                       << pixels_of_colour(m.x().screenshot(), kDesktop) << " of its pixels";
    EXPECT_GE(m.wait_for_cell(after, 10s, cell), 0) << "the animation stopped";
    EXPECT_TRUE(saver.running()) << "the saver ended";
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

TUNNIX_E2E_ON_EVERY_PROGRAM(SaverScreenChange, ::testing::Values(kGrow, kShrink));

struct Nothing {
    const char* name = "Saver";
    friend void PrintTo(const Nothing& c, std::ostream* os) { *os << c.name; }
};

using SaverRun = OnEveryProgram<Nothing>;

TEST_P(SaverRun, AHeldButtonEndsItOnlyOnRelease) {
    Machine m(program());
    m.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    for (const char* button : {"1", "8"}) {  // the left button and a side button
        SCOPED_TRACE(button);
        Process saver = m.start("/s");
        ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
        ASSERT_TRUE(m.x().xdotool({"mousedown", button}));
        EXPECT_TRUE(saver.stays_running(1500ms)) << "a pressed button is no click yet";
        EXPECT_GE(m.wait_for_cell(frames, 10s), 0) << "the animation stopped while the button was held";
        ASSERT_TRUE(m.x().xdotool({"mouseup", button}));
        EXPECT_TRUE(saver.wait_for_exit(m.end_timeout())) << "the release did not end the saver";
        EXPECT_EQ(saver.exit_code(), 0);
    }
}

TEST_P(SaverRun, ThePointerIsHiddenWhileItRuns) {
    Machine m(program());
    m.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    ASSERT_FALSE(m.x().pointer_hidden()) << "the server's own pointer shows before";
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    EXPECT_TRUE(wait_until([&] { return m.x().pointer_hidden(); }, 10s));
    ASSERT_TRUE(m.x().xdotool({"key", "a"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_TRUE(wait_until([&] { return !m.x().pointer_hidden(); }, 10s))
        << "the pointer shows again once the saver has gone";
}

TEST_P(SaverRun, ASecondCopyEndsAtOnceWithNoWindowAndTheFirstRunsOn) {
    Machine m(program());
    m.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process first = m.start("/s");
    int cell = m.wait_for_cell(frames, m.start_timeout());
    ASSERT_GE(cell, 0);
    for (const char* arguments : {"/s", "/c", "/p 1234"}) {
        SCOPED_TRACE(arguments);
        m.x().watch_window_creation();
        Process second = m.start(arguments);
        EXPECT_TRUE(second.wait_for_exit(m.start_timeout())) << "the second copy kept running";
        EXPECT_EQ(second.exit_code(), 0);
        EXPECT_EQ(m.x().windows_mapped(), 0) << "the second copy showed a window";
        // wine makes windows of its own for a process; the Linux program makes none at all.
        if (!m.windows()) {
            EXPECT_EQ(m.x().windows_created(), 0);
        }
        EXPECT_TRUE(first.running()) << "the first copy ended too";
        cell = m.wait_for_cell(frames, 10s, cell);
        EXPECT_GE(cell, 0) << "the first copy's animation stopped, or something was drawn beside it";
    }
    ASSERT_TRUE(m.x().xdotool({"key", "Escape"}));
    EXPECT_TRUE(first.wait_for_exit(m.end_timeout()));
}

TUNNIX_E2E_ON_EVERY_PROGRAM(SaverRun, ::testing::Values(Nothing{}));

}  // namespace
}  // namespace tunnix::e2e
