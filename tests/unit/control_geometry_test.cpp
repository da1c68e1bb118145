// The twips of a form's table on a window's pixel grid, and the display box among its
// controls: what every window layer now takes from one place.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/control_geometry.h"
#include "runtime/trace.h"
#include "runtime/units.h"
#include "saver/display_box.h"
#include "saver/tunnix_form.h"
#include "settings/settings.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"

namespace tunnix {
namespace {

struct ToPixels {
    const char* name;
    TwipsGrid grid;
    BoxGeometry twips;
    PixelBox pixels;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const ToPixels kToPixels[] = {
    // The display box's one cell at the two grids of the worked examples.
    {"CellAt120Dpi", {12, 12}, {0, 0, 2880, 2160}, {0, 0, 240, 180}},
    {"CellAt96Dpi", {15, 15}, {0, 0, 2880, 2160}, {0, 0, 192, 144}},
    // 240.5 and 241.5 pixels: an exact half goes to the even side.
    {"HalvesToEven", {12, 12}, {6, 18, 2886, 2898}, {0, 2, 240, 242}},
    {"EachAxisItsOwnGrid", {12, 15}, {1200, 1200, 2880, 2880}, {100, 80, 240, 192}},
    // A box larger than the screen starts left of and above it: the place may be negative,
    // a size may not.
    {"NegativePlaceKept", {12, 12}, {-3360, -2520, 16320, 12240}, {-280, -210, 1360, 1020}},
    {"NegativeSizeIsNone", {15, 15}, {150, 150, -300, -1}, {10, 10, 0, 0}},
    // A hand-edited setting can make any float: the conversion stays defined.
    {"HugeSaturates", {12, 12}, {0, -1e30f, 1e30f, 3e10f}, {0, INT32_MIN, INT32_MAX, INT32_MAX}},
    {"NotANumberIsZero", {12, 12}, {kNaN, 0, kNaN, 24}, {0, 0, 0, 2}},
};

class TwipsToPixels : public ::testing::TestWithParam<ToPixels> {};

TEST_P(TwipsToPixels, GivesWholePixelsAndNoNegativeSize) {
    const ToPixels& c = GetParam();
    const PixelBox got = c.grid.to_pixels(c.twips);
    EXPECT_EQ(got.left, c.pixels.left);
    EXPECT_EQ(got.top, c.pixels.top);
    EXPECT_EQ(got.width, c.pixels.width);
    EXPECT_EQ(got.height, c.pixels.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwipsToPixels, ::testing::ValuesIn(kToPixels), case_names::ByName());

// A handler reads back what it set as the window has it: whole pixels, so off-grid twips come
// back on the grid, and reading again changes nothing.
TEST(TwipsGrid, ReadingBackGivesTheGridsTwipsAndIsStable) {
    const TwipsGrid grid{12, 15};
    const BoxGeometry once = grid.to_twips(grid.to_pixels(BoxGeometry{1203, 958, 2885, 2161}));
    EXPECT_EQ(once.left, 1200);   // 100.25 pixels
    EXPECT_EQ(once.top, 960);     // 63.87
    EXPECT_EQ(once.width, 2880);  // 240.42
    EXPECT_EQ(once.height, 2160); // 144.07
    const BoxGeometry twice = grid.to_twips(grid.to_pixels(once));
    EXPECT_EQ(twice.left, once.left);
    EXPECT_EQ(twice.top, once.top);
    EXPECT_EQ(twice.width, once.width);
    EXPECT_EQ(twice.height, once.height);
}

TEST(TwipsGrid, ADesignRectangleConvertsAsItsGeometry) {
    const TwipsGrid grid{12, 12};
    const PixelBox from_rect = grid.to_pixels(TwipsRect{1206, 18, 2886, 2898});
    const PixelBox from_geometry = grid.to_pixels(BoxGeometry{1206, 18, 2886, 2898});
    EXPECT_EQ(from_rect.left, from_geometry.left);
    EXPECT_EQ(from_rect.top, from_geometry.top);
    EXPECT_EQ(from_rect.width, 240);
    EXPECT_EQ(from_rect.height, 242);
}

TEST(Units, ADisplayWithoutADpiIsTakenAt96) {
    EXPECT_EQ(kDefaultTwipsPerPixel, 15.0f);
    EXPECT_EQ(twips_per_pixel_for_dpi(0), kDefaultTwipsPerPixel);
    EXPECT_EQ(twips_per_pixel_for_dpi(-120), kDefaultTwipsPerPixel);
    EXPECT_EQ(twips_per_pixel_for_dpi(kNaN), kDefaultTwipsPerPixel);
    EXPECT_EQ(twips_per_pixel_for_dpi(120), 12.0f);
}

std::vector<std::string> g_lines;
void capture(std::string_view line) { g_lines.emplace_back(line); }

// A form with a picture box inside another control before the one on the form itself.
const ControlDesc kControls[] = {
    {ControlKind::Timer, "Tick", {}},
    {ControlKind::PictureBox, "Inner", {0, 0, 100, 100}, {}, -1, "Frame"},
    {ControlKind::Label, "Frame", {0, 0, 500, 500}},
    {ControlKind::PictureBox, "Box", {0, 0, 2880, 2160}},
    {ControlKind::PictureBox, "Second", {0, 0, 1440, 1440}},
};
const FormDesc kForm{"Test", "", FormFrame::NoneMaximized, 0, 0, 0, 0, 0xFFFFFFFFu, PictureSource::None, false, kControls};

TEST(DisplayBox, IsTheFirstPictureBoxOnTheFormItself) {
    const ControlDesc* box = display_box(kForm);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->name, "Box");
    EXPECT_FALSE(is_display_box(find_control(kForm, "Inner"))) << "a picture box inside another control";
    EXPECT_FALSE(is_display_box(find_control(kForm, "Tick")));
    EXPECT_FALSE(is_display_box(nullptr));
    const FormDesc none{"Empty", "", FormFrame::NoneMaximized};
    EXPECT_EQ(display_box(none), nullptr);
}

TEST(DisplayBox, TheSaversFormHasItsBoxByTheName) {
    fake::FakeRuntime rt;
    Settings s;
    const TunnixForm form(rt, s);
    const ControlDesc* box = display_box(form.desc());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->name, kDisplayBox);
}

TEST(FindControl, AnUnknownNameIsNothingAndSaysSo) {
    g_lines.clear();
    set_trace_sink(&capture);
    EXPECT_EQ(find_control(kForm, "Frame"), &kControls[2]);
    EXPECT_EQ(find_control(kForm, "Nowhere"), nullptr);
    set_trace_sink(nullptr);
    EXPECT_EQ(g_lines, std::vector<std::string>{"window: no control named \"Nowhere\" in Test"});
}

// A control a window has no native control for keeps what a handler set, as the window would
// show it; before that, its table rectangle on the grid; a name the form lacks is nothing.
TEST(ControlGeometry, KeepsWhatWasSetOnTheGridElseTheTable) {
    ControlGeometry geometry(kForm, {12, 15});
    const BoxGeometry table = geometry.get("Second");  // {0, 0, 1440, 1440}: 120 by 96 pixels
    EXPECT_EQ(table.width, 1440);
    EXPECT_EQ(table.height, 1440);
    geometry.set("Second", {1203, 958, 2885, -30});
    const BoxGeometry set = geometry.get("Second");
    EXPECT_EQ(set.left, 1200);
    EXPECT_EQ(set.top, 960);
    EXPECT_EQ(set.width, 2880);
    EXPECT_EQ(set.height, 0) << "no negative size";
    EXPECT_EQ(geometry.get("Box").width, 2880) << "another control keeps its own";
    g_lines.clear();
    set_trace_sink(&capture);
    geometry.set("Nowhere", {0, 0, 100, 100});
    const BoxGeometry nowhere = geometry.get("Nowhere");
    set_trace_sink(nullptr);
    EXPECT_EQ(nowhere.width, 0);
    EXPECT_EQ(g_lines.size(), 2u) << "each use of an unknown name says so";
}

}  // namespace
}  // namespace tunnix
