// Run mode on every program, and on Wayland: the enlarged cell exactly in its box on black,
// changing; the input that ends the saver and the resting pointer that does not; the screen
// changing size; the hidden pointer; a second copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "every_program.h"

namespace tunnix::e2e {
namespace {

// On Wayland the saver covers every output: the second one, beside the first, stays black.
bool other_output_black(Machine& m) {
    if (!m.wayland()) return true;
    const Image shot = m.wayland()->screenshot(headless_output(1));
    return !shot.empty() && non_black_outside(shot, {}) == 0;
}

// The Wayland program's trace, for a failing case's report.
std::string log_of(const Machine& m) {
    const std::string log = m.program_log();
    return log.empty() ? std::string() : "\n--- the program's trace\n" + log;
}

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
    ASSERT_GE(first, 0) << "one of the 21 cells, stretched exactly, in its box, black around it" << log_of(m);
    if (m.wayland()) {
        m.wayland()->save_png(headless_output(0),
                              std::filesystem::path(TUNNIX_SCREENSHOT_DIR) / ("wayland_" + std::string(l.name) + ".png"));
        EXPECT_TRUE(wait_until([&] { return other_output_black(m); }, 10s)) << headless_output(1) << " is not black";
        EXPECT_NE(m.program_log().find("the saver on the layer shell"), std::string::npos) << "not the layer-shell path";
    }
    EXPECT_GE(m.wait_for_cell(frames, 10s, first), 0) << "the picture changes";
    EXPECT_TRUE(saver.running()) << "the saver ended by itself";
    ASSERT_TRUE(m.key("space"));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

TUNNIX_E2E_ON_EVERY_DISPLAY(SaverLayout, ::testing::ValuesIn(kLayouts));

struct Input {
    const char* name;
    std::function<bool(Machine&)> give;
    friend void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }
};

const Input kInputs[] = {
    {"OnePixelRight", [](Machine& m) { return m.move_pointer_by(1, 0); }},
    {"OnePixelUp", [](Machine& m) { return m.move_pointer_by(0, -1); }},
    {"LeftClick", [](Machine& m) { return m.click(1); }},
    {"RightClick", [](Machine& m) { return m.click(3); }},
    // X's buttons 4 to 7 are the wheels' notches, 8 and 9 the side buttons (back, forward).
    {"WheelDown", [](Machine& m) { return m.click(5); }},
    {"WheelUp", [](Machine& m) { return m.click(4); }},
    {"WheelLeft", [](Machine& m) { return m.click(6); }},
    {"WheelRight", [](Machine& m) { return m.click(7); }},
    {"TenWheelNotches", [](Machine& m) { return m.click(5, 10); }},
    {"BackButton", [](Machine& m) { return m.click(8); }},
    {"ForwardButton", [](Machine& m) { return m.click(9); }},
    {"Letter", [](Machine& m) { return m.key("a"); }},
    {"ShiftAlone", [](Machine& m) { return m.key("Shift_L"); }},
    {"AltAlone", [](Machine& m) { return m.key("alt"); }},
    {"KeyWithModifiers", [](Machine& m) { return m.key("ctrl+shift+F5"); }},
    {"Tab", [](Machine& m) { return m.key("Tab"); }},
    {"Escape", [](Machine& m) { return m.key("Escape"); }},
};

using SaverInput = OnEveryProgram<Input>;

TEST_P(SaverInput, ARestingPointerKeepsItAndTheInputEndsIt) {
    Machine m(program());
    m.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    // The pointer rests where the window came up: its first report only records the place.
    EXPECT_TRUE(saver.stays_running(1500ms)) << "ended under a resting pointer" << log_of(m);
    ASSERT_TRUE(which().give(m));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout())) << which().name << " did not end the saver" << log_of(m);
    EXPECT_EQ(saver.exit_code(), 0);
}

TUNNIX_E2E_ON_EVERY_DISPLAY(SaverInput, ::testing::ValuesIn(kInputs));

// The screen changes size while the saver runs (a resolution change, a monitor plugged in or
// out; on Wayland the first output's mode): the saver covers the new screen at once, no
// desktop showing anywhere, with the box laid out for the new size. The X desktop has a
// colour of its own so that it shows if uncovered; sway's is its grey.
struct ScreenChange {
    const char* name;
    ScreenSize from, to;
    FrameView before, after;  // at Size 5
    friend void PrintTo(const ScreenChange& c, std::ostream* os) { *os << c.name; }
};

constexpr uint32_t kDesktop = 0x3A6EA5;
constexpr uint32_t kSwayDesktop = 0x3F3F3F;
const FrameView kSize5At1280x1024{{260, 227, 760, 570}};

const ScreenChange kGrow{"Grow800x600To1280x1024", {800, 600}, {1280, 1024}, kSize5, kSize5At1280x1024};
const ScreenChange kShrink{"Shrink1280x1024To800x600", {1280, 1024}, {800, 600}, kSize5At1280x1024, kSize5};

using SaverScreenChange = OnEveryProgram<ScreenChange>;

TEST_P(SaverScreenChange, CoversTheNewScreenAtOnceWithTheBoxLaidOutForIt) {
    const ScreenChange& c = which();
    Machine m(program(), c.from.width, c.from.height, 120, c.to);
    const uint32_t desktop = m.on_x() ? kDesktop : kSwayDesktop;
    if (m.on_x()) m.x().paint_desktop(kDesktop);
    m.write_settings(quiet_settings(5));
    const ExpectedFrames before(c.before), after(c.after);
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(before, m.start_timeout()), 0);
    ASSERT_TRUE(m.set_screen_size(c.to));
    const int cell = m.wait_for_cell(after, 10s);
    ASSERT_GE(cell, 0) << "the box is not where the new size puts it, or the desktop shows: "
                       << pixels_of_colour(m.screenshot(), desktop) << " of its pixels" << log_of(m);
    EXPECT_GE(m.wait_for_cell(after, 10s, cell), 0) << "the animation stopped";
    EXPECT_TRUE(saver.running()) << "the saver ended";
    ASSERT_TRUE(m.key("space"));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

TUNNIX_E2E_ON_EVERY_DISPLAY(SaverScreenChange, ::testing::Values(kGrow, kShrink));

struct Nothing {
    const char* name = "Saver";
    friend void PrintTo(const Nothing& c, std::ostream* os) { *os << c.name; }
};

using SaverRun = OnEveryProgram<Nothing>;

TEST_P(SaverRun, AHeldButtonEndsItOnlyOnRelease) {
    Machine m(program());
    m.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    for (const int button : {1, 8}) {  // the left button and a side button
        SCOPED_TRACE(button);
        Process saver = m.start("/s");
        ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
        ASSERT_TRUE(m.press(button));
        EXPECT_TRUE(saver.stays_running(1500ms)) << "a pressed button is no click yet";
        EXPECT_GE(m.wait_for_cell(frames, 10s), 0) << "the animation stopped while the button was held";
        ASSERT_TRUE(m.release(button));
        EXPECT_TRUE(saver.wait_for_exit(m.end_timeout())) << "the release did not end the saver";
        EXPECT_EQ(saver.exit_code(), 0);
    }
}

TEST_P(SaverRun, ThePointerIsHiddenWhileItRuns) {
    if (program() == Program::Wayland) GTEST_SKIP() << "a Wayland client cannot see the pointer's image on another's surface";
    Machine m(program());
    m.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    ASSERT_FALSE(m.x().pointer_hidden()) << "the server's own pointer shows before";
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    EXPECT_TRUE(wait_until([&] { return m.x().pointer_hidden(); }, 10s));
    ASSERT_TRUE(m.key("a"));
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
        if (m.on_x()) m.x().watch_window_creation();
        Process second = m.start(arguments);
        EXPECT_TRUE(second.wait_for_exit(m.start_timeout())) << "the second copy kept running";
        EXPECT_EQ(second.exit_code(), 0);
        if (m.on_x()) {
            EXPECT_EQ(m.x().windows_mapped(), 0) << "the second copy showed a window";
            // wine makes windows of its own for a process; the Linux program makes none at all.
            if (!m.windows()) {
                EXPECT_EQ(m.x().windows_created(), 0);
            }
        }
        EXPECT_TRUE(first.running()) << "the first copy ended too";
        cell = m.wait_for_cell(frames, 10s, cell);
        EXPECT_GE(cell, 0) << "the first copy's animation stopped, or something was drawn beside it";
        EXPECT_TRUE(other_output_black(m));
    }
    ASSERT_TRUE(m.key("Escape"));
    EXPECT_TRUE(first.wait_for_exit(m.end_timeout()));
}

TUNNIX_E2E_ON_EVERY_DISPLAY(SaverRun, ::testing::Values(Nothing{}));

}  // namespace
}  // namespace tunnix::e2e
