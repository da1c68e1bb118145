#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"
#include "saver/display_box.h"
#include "settings/settings.h"

namespace tunnix {
namespace {

struct Layout {
    int32_t screen_w, screen_h;
    float tpp;
    int16_t size;
    float factor;                 // exact 32-bit float
    int64_t left, top, width, height;  // the box, in pixels
    int32_t target_w, target_h;   // the stretch target, in pixels
};

class DisplayBoxLayout : public ::testing::TestWithParam<Layout> {};

std::string layout_name(const ::testing::TestParamInfo<Layout>& info) {
    const Layout& c = info.param;
    return "Screen" + std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h) + "_" +
           case_names::from_number("Size", c.size);
}

TEST_P(DisplayBoxLayout, SizesAndCentresTheBox) {
    const Layout& c = GetParam();
    fake::FakeRuntime rt;
    rt.window.screen_w_px = c.screen_w;
    rt.window.screen_h_px = c.screen_h;
    rt.window.tpp_x = rt.window.tpp_y = c.tpp;
    Settings s;
    s.Size = c.size;
    display_box_layout(rt, rt.window, s);
    EXPECT_EQ(s.ScaleFactor, c.factor);
    auto box = rt.window.box_pixels(kDisplayBox);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.width, c.width);
    EXPECT_EQ(box.height, c.height);
    TargetSize t = stretch_target(s.ScaleFactor);
    EXPECT_EQ(t.width, c.target_w);
    EXPECT_EQ(t.height, c.target_h);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedFiguresAt120Dpi, DisplayBoxLayout,
    ::testing::Values(Layout{800, 600, 12, 0, 1.0f, 280, 210, 240, 180, 240, 180},
                      Layout{800, 600, 12, 5, 2.1666665f, 140, 105, 520, 390, 520, 390},
                      Layout{800, 600, 12, 10, 3.3333333f, 0, 0, 800, 600, 800, 600},
                      Layout{1280, 1024, 12, 10, 5.3333335f, 0, 32, 1280, 960, 1280, 960},
                      Layout{800, 600, 12, 20, 5.6666665f, -280, -210, 1360, 1020, 1360, 1020},
                      Layout{800, 600, 12, -2, 0.5333333f, 336, 252, 128, 96, 128, 96}),
    layout_name);

// At 96 DPI the box's natural size is still one cell, so nothing is cropped.
INSTANTIATE_TEST_SUITE_P(
    At96Dpi, DisplayBoxLayout,
    ::testing::Values(Layout{640, 480, 15, 0, 1.0f, 200, 150, 240, 180, 240, 180},
                      Layout{640, 480, 15, 10, 2.6666667f, 0, 0, 640, 480, 640, 480},
                      Layout{800, 600, 15, 5, 2.1666665f, 140, 105, 520, 390, 520, 390},
                      // wider than 4:3: as wide as the screen, overhanging top and bottom equally
                      Layout{1366, 768, 15, 10, 5.6916666f, 0, -128, 1366, 1024, 1366, 1024}),
    layout_name);

// Factors of 0 or less give an empty box (a black screen); huge ones are capped.
INSTANTIATE_TEST_SUITE_P(
    Unsound, DisplayBoxLayout,
    ::testing::Values(Layout{800, 600, 12, -5, 0.0f, 400, 300, 0, 0, 0, 0},
                      Layout{800, 600, 12, -32768, 0.0f, 400, 300, 0, 0, 0, 0},
                      Layout{800, 600, 12, 32767, 256.0f, -30320, -22740, 61440, 46080, 61440, 46080},
                      Layout{1920, 1080, 12, 32767, 256.0f, -29760, -22500, 61440, 46080, 61440, 46080}),
    layout_name);

TEST(ScaleFactor, FollowsTheFloatOrderOfOperations) {
    // (5 / 10) * (800 / 240 - 1) + 1 with every step rounded to float.
    float expected = (5.0f / 10.0f) * (800.0f / 240.0f - 1.0f) + 1.0f;
    EXPECT_EQ(scale_factor(5, 800), expected);
    EXPECT_EQ(scale_factor(10, 240), 1.0f);  // a screen one cell wide
    EXPECT_EQ(scale_factor(10, 0), 0.0f);    // no screen: factor 0, nothing drawn
}

TEST(StretchTarget, RoundsHalfToEven) {
    // 240 x 2.1666665 is 519.99994: to 520.
    EXPECT_EQ(stretch_target(2.1666665f).width, 520);
    // 240 x 33/32 is exactly 247.5 and 240 x 35/32 exactly 262.5: both go to the even side.
    EXPECT_EQ(stretch_target(1.03125f).width, 248);
    EXPECT_EQ(stretch_target(1.09375f).width, 262);
    EXPECT_EQ(stretch_target(1.03125f).height, 186);  // 185.625
    EXPECT_EQ(round_half_even(2.5f), 2);
    EXPECT_EQ(round_half_even(3.5f), 4);
    EXPECT_EQ(round_half_even(-2.5f), -2);
    EXPECT_EQ(round_half_even(1e20f), INT32_MAX);
    EXPECT_EQ(round_half_even(-1e20f), INT32_MIN);
}

struct Period {
    int16_t speed;
    int32_t ms;
};
class FramePeriod : public ::testing::TestWithParam<Period> {};
TEST_P(FramePeriod, IsTenMillisecondsTimesSpeedTakenIntoRange) {
    EXPECT_EQ(frame_period_ms(GetParam().speed), GetParam().ms);
}
INSTANTIATE_TEST_SUITE_P(Cases, FramePeriod,
                         ::testing::Values(Period{1, 10}, Period{6, 60}, Period{11, 110}, Period{0, 10},
                                           Period{40, 110}, Period{-5, 10}, Period{32767, 110},
                                           Period{-32768, 10}),
                         [](const auto& info) { return case_names::from_number("Speed", info.param.speed); });

}  // namespace
}  // namespace tunnix
