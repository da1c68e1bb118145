/*
 * Tests PointerInput's click and first-report bookkeeping, and visible_part, which turns a box in
 * window pixels into the part inside the window plus the box's offset at that part's corner. A
 * pending press is a flag, not a count: a release after any number of presses makes one click. A
 * wheel notch is a click by itself and also spends a pending press. The last test checks that
 * FakeWindow's surface takes its size and origin from visible_part once a control's geometry is
 * set, with the geometry given in units the test scales by tpp_x and tpp_y.
 */
#include <gtest/gtest.h>

#include "tests/support/fake_runtime.h"
#include "runtime/pointer_input.h"
#include "runtime/visible_part.h"

namespace tunnix {
namespace {

TEST(Click, APressAndItsReleaseMakeOneClick) {
    PointerInput p;
    EXPECT_FALSE(p.button_released()) << "a release whose press went elsewhere";
    p.button_pressed();
    EXPECT_TRUE(p.button_released());
    EXPECT_FALSE(p.button_released()) << "the same release twice";
    p.button_pressed();
    // Two presses then one release still make only one click, and the next release finds nothing
    // pending.
    p.button_pressed();  // a second button, or a double-click's second press
    EXPECT_TRUE(p.button_released());
    EXPECT_FALSE(p.button_released());
}

TEST(Click, AWheelNotchIsAClickOfItsOwn) {
    PointerInput p;
    EXPECT_TRUE(p.wheel_turned()) << "no press is needed";
    EXPECT_TRUE(p.wheel_turned()) << "each notch";
    p.button_pressed();
    EXPECT_TRUE(p.wheel_turned());
    // The wheel's click cleared the pending press, so this release makes no click.
    EXPECT_FALSE(p.button_released()) << "the press was spent on the wheel's click";
}

TEST(FirstPointerReport, MadeByTheWindowOnlyWhenTheSystemHasNotReported) {
    PointerInput quiet;
    EXPECT_TRUE(quiet.first_report_due());
    quiet.reported();  // the window's own report
    EXPECT_FALSE(quiet.first_report_due());

    PointerInput system_first;
    system_first.reported();
    EXPECT_FALSE(system_first.first_report_due());
}

struct VisibleCase {
    const char* what;
    PixelBox box;
    VisiblePart expected;
};

TEST(VisiblePart, TheBoxsPartInsideTheWindowAndItsOrigin) {
    // "overhanging every side" clips to 800×600 with origin 280,210, how far the box starts left
    // of and above the window. In "huge" the offsets of 3000000000 do not fit in 32 bits and
    // saturate to INT32_MAX. Boxes off the window or with no width give an all-zero part.
    const VisibleCase cases[] = {
        {"inside", {280, 210, 240, 180}, {280, 210, 240, 180, 0, 0}},
        {"exactly the window", {0, 0, 800, 600}, {0, 0, 800, 600, 0, 0}},
        {"overhanging every side", {-280, -210, 1360, 1020}, {0, 0, 800, 600, 280, 210}},
        {"overhanging top and bottom", {0, -128, 800, 856}, {0, 0, 800, 600, 0, 128}},
        {"off to the right", {800, 0, 10, 10}, {}},
        {"off to the left", {-10, 0, 10, 10}, {}},
        {"empty", {100, 100, 0, 50}, {}},
        {"negative size", {100, 100, -5, 50}, {}},
        {"huge", {-3000000000LL, -3000000000LL, 6000000000LL, 6000000000LL}, {0, 0, 800, 600, INT32_MAX, INT32_MAX}},
    };
    for (const VisibleCase& c : cases) {
        const VisiblePart v = visible_part(c.box, 800, 600);
        EXPECT_EQ(v.left, c.expected.left) << c.what;
        EXPECT_EQ(v.top, c.expected.top) << c.what;
        EXPECT_EQ(v.width, c.expected.width) << c.what;
        EXPECT_EQ(v.height, c.expected.height) << c.what;
        EXPECT_EQ(v.origin_x, c.expected.origin_x) << c.what;
        EXPECT_EQ(v.origin_y, c.expected.origin_y) << c.what;
        // empty() must hold exactly when the expected width is 0.
        EXPECT_EQ(v.empty(), c.expected.width == 0) << c.what;
    }
}

TEST(VisiblePart, TheFakeWindowsSurfaceFollowsIt) {
    fake::FakeWindow w;
    w.tpp_x = w.tpp_y = 12;
    // With 12 units per pixel this geometry is the pixel box of "overhanging every side", so the
    // surface must match that case's result.
    w.set_control_geometry("VPB", {-280 * 12.0f, -210 * 12.0f, 1360 * 12.0f, 1020 * 12.0f});
    EXPECT_EQ(w.surface.width, 800);
    EXPECT_EQ(w.surface.height, 600);
    EXPECT_EQ(w.surface.origin_x, 280);
    EXPECT_EQ(w.surface.origin_y, 210);
}

}  // namespace
}  // namespace tunnix
