/*
 * Compares Stretcher::draw with a plain per-pixel scaler, using a synthetic frame sheet whose
 * pixels encode where they are. Each case gives the size of the whole enlarged cell and a surface
 * that views part of it from an origin. Surface rows carry three extra padding pixels that must
 * keep their fill, and visible pixels outside the target must be black. Further tests cover empty
 * surfaces, one Stretcher reused across targets and pixel formats, and to_pixel's rounding of each
 * channel into its mask.
 */
#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "saver/pixel_format.h"
#include "saver/stretch.h"
#include "synthetic_sheet.h"

namespace tunnix {
namespace {

// The plainest possible enlargement, one pixel at a time, for comparison.
uint32_t reference_pixel(const FrameSheet& sheet, int k, TargetSize t, int64_t bx, int64_t by) {
    // Any position outside the target box expects black, 0; this covers negative origins, surfaces
    // wider than the target and the 0x0 target.
    if (bx < 0 || by < 0 || bx >= t.width || by >= t.height) return 0;
    CellView c = sheet.cell(k);
    // Nearest neighbour by truncating division: target column bx reads cell column bx * kCellWidth
    // / t.width. With a target twice the cell width, bx 4 and bx 5 both read column 2. The row is
    // chosen the same way from by.
    return sheet.palette()[c.row(int32_t(by * kCellHeight / t.height))[bx * kCellWidth / t.width]];
}

// target is the size of the whole enlarged cell. The surface is the visible window onto it, with
// origin_x and origin_y giving where its top-left falls in the target; they may be negative.
struct StretchCase {
    TargetSize target;
    int32_t surface_w, surface_h, origin_x, origin_y;
};

class StretchAgainstReference : public ::testing::TestWithParam<StretchCase> {};

// Target240x180_Surface200x100_At20_30: the enlarged cell, the surface, the surface's origin.
std::string stretch_name(const ::testing::TestParamInfo<StretchCase>& info) {
    const StretchCase& c = info.param;
    return "Target" + std::to_string(c.target.width) + "x" + std::to_string(c.target.height) + "_Surface" +
           std::to_string(c.surface_w) + "x" + std::to_string(c.surface_h) + "_" +
           case_names::from_number("At", c.origin_x) + "_" + case_names::from_number("", c.origin_y);
}

TEST_P(StretchAgainstReference, MatchesThePerPixelLoop) {
    static const std::vector<uint8_t> bytes = testing::synthetic_sheet();
    auto sheet = FrameSheet::load(bytes, nullptr);
    ASSERT_TRUE(sheet);
    const StretchCase& c = GetParam();
    const std::ptrdiff_t stride = c.surface_w + 3;  // rows need not be packed
    // Every pixel starts as 0xDEADBEEF, so a visible pixel the draw skips, or a write into the
    // padding, shows up as a mismatch.
    std::vector<uint32_t> pixels(size_t(stride) * size_t(c.surface_h), 0xDEADBEEFu);
    Surface out{pixels.data(), c.surface_w, c.surface_h, stride, c.origin_x, c.origin_y};
    Stretcher stretcher;
    // Three different cells are drawn in turn into the same buffer with one stretcher; each draw
    // must rewrite every visible pixel, since a pixel left from the previous cell would not match.
    for (int k : {0, 13, 20}) {
        stretcher.draw(sheet->cell(k), sheet->palette(), c.target, out);
        for (int32_t y = 0; y < c.surface_h; ++y)
            for (int32_t x = 0; x < c.surface_w; ++x)
                ASSERT_EQ(pixels[size_t(y * stride + x)],
                          reference_pixel(*sheet, k, c.target, int64_t{c.origin_x} + x, int64_t{c.origin_y} + y))
                    << "cell " << k << " at " << x << "," << y;
        for (int32_t y = 0; y < c.surface_h; ++y)  // the padding is never written
            for (std::ptrdiff_t x = c.surface_w; x < stride; ++x) ASSERT_EQ(pixels[size_t(y * stride + x)], 0xDEADBEEFu);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Factors, StretchAgainstReference,
    ::testing::Values(StretchCase{{240, 180}, 240, 180, 0, 0},    // natural size
                      StretchCase{{240, 180}, 200, 100, 20, 30},  // natural size, a part off the corner
                      StretchCase{{240, 180}, 250, 190, 0, 0},    // natural size, black beyond
                      StretchCase{{240, 180}, 250, 190, -10, -10},  // natural size, black before
                      StretchCase{{480, 360}, 480, 360, 0, 0},    // integer factor 2
                      StretchCase{{520, 390}, 520, 390, 0, 0},    // 2.1666665
                      StretchCase{{800, 600}, 800, 600, 0, 0},    // 3.3333333
                      StretchCase{{1366, 1024}, 1366, 768, 0, 128},  // overhanging top and bottom
                      StretchCase{{128, 96}, 128, 96, 0, 0},      // below 1: cell pixels are skipped
                      StretchCase{{1360, 1020}, 800, 600, 280, 210},  // box larger than the screen
                      StretchCase{{520, 390}, 530, 400, 0, 0},    // surface beyond the target: black
                      StretchCase{{61440, 46080}, 64, 48, 30000, 22000},  // enormous: only the visible part
                      StretchCase{{0, 0}, 16, 16, 0, 0}),         // factor 0: all black
    stretch_name);

// A default Surface and a zero-width surface must both be left unwritten; the one-pixel buffer
// keeps its 7.
TEST(Stretch, AnEmptySurfaceIsLeftAlone) {
    static const std::vector<uint8_t> bytes = testing::synthetic_sheet();
    auto sheet = FrameSheet::load(bytes, nullptr);
    ASSERT_TRUE(sheet);
    Stretcher stretcher;
    stretcher.draw(sheet->cell(0), sheet->palette(), {240, 180}, Surface{});
    uint32_t one = 7;
    stretcher.draw(sheet->cell(0), sheet->palette(), {240, 180}, Surface{&one, 0, 1, 1, 0, 0});
    EXPECT_EQ(one, 7u);
}

// After a draw at 800x600, the same cell drawn at 480x360 must repaint the whole surface. The
// target's last pixel (479,359) matches the reference, while (480,360) and (600,100), outside the
// smaller target, are black, so nothing from the larger draw survives.
TEST(Stretch, ReusedStretcherFollowsAChangedTarget) {
    static const std::vector<uint8_t> bytes = testing::synthetic_sheet();
    auto sheet = FrameSheet::load(bytes, nullptr);
    ASSERT_TRUE(sheet);
    std::vector<uint32_t> pixels(800 * 600);
    Surface out{pixels.data(), 800, 600, 800, 0, 0};
    Stretcher stretcher;
    stretcher.draw(sheet->cell(1), sheet->palette(), {800, 600}, out);
    stretcher.draw(sheet->cell(1), sheet->palette(), {480, 360}, out);
    EXPECT_EQ(pixels[size_t(359 * 800 + 479)], reference_pixel(*sheet, 1, {480, 360}, 479, 359));
    EXPECT_EQ(pixels[size_t(360 * 800 + 480)], 0u);
    EXPECT_EQ(pixels[size_t(100 * 800 + 600)], 0u);
}

// Each format gives bytes per pixel, then the red, green and blue masks; kBgr24 puts red in the
// low byte and blue in the third.
constexpr PixelFormat kRgb565{2, 0xF800, 0x07E0, 0x001F};
constexpr PixelFormat kRgb555{2, 0x7C00, 0x03E0, 0x001F};
constexpr PixelFormat kRgb30{4, 0x3FF00000, 0x000FFC00, 0x000003FF};
constexpr PixelFormat kBgr24{4, 0x0000FF, 0x00FF00, 0xFF0000};

// Each channel scaled to its width, to the nearest value: neither cut off nor shifted.
TEST(PixelFormat, EachChannelTakesTheNearestValueItsBitsHold) {
    // Each 8-bit channel v becomes round(v * top / 255), where top is the largest value its mask
    // holds. For 0x808080 in RGB565: red 16 << 11 is 0x8000, green 32 << 5 is 0x400 and blue is 16
    // = 0x10, which sum to 0x8410. An empty PixelFormat leaves the colour unchanged.
    const struct {
        PixelFormat format;
        uint32_t rgb, pixel;
    } cases[] = {
        {kRgb565, 0x000000, 0x0000},
        {kRgb565, 0xFFFFFF, 0xFFFF},
        {kRgb565, 0x808080, 0x8410},  // 128 is 15.56 of 31 (16) and 31.62 of 63 (32)
        {kRgb565, 0x050000, 0x0800},  // 5 is 0.61 of 31: up to 1, where cutting bits gives 0
        {kRgb555, 0x808080, 0x4210},
        {kRgb555, 0x0A0B0C, 0x0421},  // 1.22, 1.34, 1.46 of 31: down to 1
        {kRgb555, 0xFF0000, 0x7C00},
        {kRgb30, 0xFFFFFF, 0x3FFFFFFF},
        {kRgb30, 0x804020, 0x20240480},  // 513.5, 256.75, 128.38 of 1023: 514, 257, 128
        {kBgr24, 0x123456, 0x563412},
        {PixelFormat{}, 0x123456, 0x123456},
    };
    for (const auto& c : cases) {
        // Failures are labelled with the colour and red mask in hex, since the cases are unnamed.
        SCOPED_TRACE(::testing::Message() << std::hex << "colour " << c.rgb << " red mask " << c.format.red);
        EXPECT_EQ(to_pixel(c.rgb, c.format), c.pixel);
    }
}

// The same enlargement in the surface's own pixels: 16-bit rows with padding between them
// (which stays untouched), a 30-bit layout, and one stretcher going from one format to the
// next as a window moves to another screen.
TEST(Stretch, WritesTheSurfacesOwnPixels) {
    static const std::vector<uint8_t> bytes = testing::synthetic_sheet();
    auto sheet = FrameSheet::load(bytes, nullptr);
    ASSERT_TRUE(sheet);
    const StretchCase shapes[] = {{{240, 180}, 240, 180, 0, 0},
                                  {{520, 390}, 523, 400, 0, 0},
                                  {{1360, 1020}, 801, 600, 280, 210}};
    Stretcher stretcher;
    // kRgb565 appears twice, so one stretcher goes from 16-bit to 16-bit, then to 30-bit and back
    // to 16-bit, and must follow each surface's format.
    for (const PixelFormat& format : {kRgb565, kRgb555, kRgb30, kRgb565}) {
        for (const StretchCase& c : shapes) {
            SCOPED_TRACE(::testing::Message() << "red mask " << std::hex << format.red << std::dec << ", "
                                              << c.target.width << "x" << c.target.height);
            const std::ptrdiff_t stride = c.surface_w + 3;
            // Byte size is stride × height × bytes per pixel, rounded up to whole 32-bit words.
            // For 16-bit 240x180 with stride 243 that is 87480 bytes, or 21870 words.
            const size_t words = (size_t(stride) * size_t(c.surface_h) * size_t(format.bytes) + 3) / 4;
            std::vector<uint32_t> memory(words, 0xBEEFBEEFu);
            Surface out{memory.data(), c.surface_w, c.surface_h, stride, c.origin_x, c.origin_y, format};
            stretcher.draw(sheet->cell(7), sheet->palette(), c.target, out);
            // The stride counts pixels, not bytes. A pixel is read as a 16-bit value when the
            // format has two bytes, and as a whole 32-bit word otherwise.
            auto at = [&](std::ptrdiff_t x, int32_t y) -> uint32_t {
                const std::ptrdiff_t i = y * stride + x;
                if (format.bytes == 2) return reinterpret_cast<const uint16_t*>(memory.data())[i];
                return memory[size_t(i)];
            };
            // Through a 16-bit read the fill shows as 0xBEEF; through a 32-bit read it shows as
            // the whole 0xBEEFBEEF.
            const uint32_t untouched = format.bytes == 2 ? 0xBEEFu : 0xBEEFBEEFu;
            for (int32_t y = 0; y < c.surface_h; ++y) {
                // The expected value is the reference colour converted by to_pixel into the
                // surface's format.
                for (int32_t x = 0; x < c.surface_w; ++x)
                    ASSERT_EQ(at(x, y), to_pixel(reference_pixel(*sheet, 7, c.target, int64_t{c.origin_x} + x,
                                                                 int64_t{c.origin_y} + y),
                                                 format))
                        << "at " << x << "," << y;
                for (std::ptrdiff_t x = c.surface_w; x < stride; ++x) ASSERT_EQ(at(x, y), untouched) << "padding";
            }
        }
    }
}

}  // namespace
}  // namespace tunnix
