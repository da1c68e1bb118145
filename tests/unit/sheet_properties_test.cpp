// The committed frame sheet measured against the figures the artwork is drawn to: its file
// layout, its colour table, its colours, and what every frame and the cycle as a whole show.
// Each test says how it measures; the measured values are printed so a reader can see how
// close to the edge of its tolerance the artwork sits.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "saver/frame_sheet.h"

#ifndef TUNNIX_SHEET_PATH
#error "TUNNIX_SHEET_PATH must name the committed frame sheet"
#endif

namespace tunnix {
namespace {

using Rgb = std::array<int, 3>;

Rgb rgb_of(uint32_t c) { return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}; }

// Brightness as the eye weighs the three primaries (ITU-R BT.601 luma), 0 to 255.
double luma(const Rgb& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// HSV saturation: (max - min) / max, 0 for black.
double saturation(const Rgb& c) {
    const int hi = std::max({c[0], c[1], c[2]});
    const int lo = std::min({c[0], c[1], c[2]});
    return hi == 0 ? 0.0 : double(hi - lo) / hi;
}

constexpr int kW = kCellWidth;
constexpr int kH = kCellHeight;

// A frame's pixels as colour-table entries and as luma, rows from the top.
struct Frame {
    std::vector<uint8_t> index = std::vector<uint8_t>(kW * kH);
    std::vector<double> lum = std::vector<double>(kW * kH);
    double at(int x, int y) const { return lum[y * kW + x]; }
};

// The glow is found on luma smoothed over 5 by 5 pixels, so that grain and the thin glints on
// the fold do not count. The brightest area is the 4-connected patch of near-white pixels
// (smoothed luma at or above kGlowLevel) around the frame's brightest smoothed pixel; its
// size is its pixel count and its centre its centroid.
constexpr double kGlowLevel = 235.0;

struct Glow {
    int size = 0;
    double cx = 0, cy = 0;
    double peak = 0;
};

std::vector<double> smoothed_luma(const Frame& f) {
    std::vector<double> smooth(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double sum = 0;
            int n = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= kW || yy >= kH) continue;
                    sum += f.at(xx, yy);
                    ++n;
                }
            smooth[y * kW + x] = sum / n;
        }
    return smooth;
}

Glow glow_patch(const std::vector<double>& smooth, double level) {
    const int start = int(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    Glow g;
    g.peak = smooth[start];
    if (g.peak < level) return g;
    std::vector<char> seen(kW * kH, 0);
    std::vector<int> todo{start};
    seen[start] = 1;
    double sx = 0, sy = 0;
    while (!todo.empty()) {
        const int p = todo.back();
        todo.pop_back();
        const int x = p % kW, y = p / kW;
        ++g.size;
        sx += x;
        sy += y;
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& q : next) {
            if (q[0] < 0 || q[1] < 0 || q[0] >= kW || q[1] >= kH) continue;
            const int i = q[1] * kW + q[0];
            if (seen[i] || smooth[i] < level) continue;
            seen[i] = 1;
            todo.push_back(i);
        }
    }
    g.cx = sx / g.size;
    g.cy = sy / g.size;
    return g;
}

Glow measure_glow(const Frame& f) { return glow_patch(smoothed_luma(f), kGlowLevel); }

double mean(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// Mean absolute luma difference per pixel.
double difference(const Frame& a, const Frame& b) {
    double sum = 0;
    for (int i = 0; i < kW * kH; ++i) sum += std::fabs(a.lum[i] - b.lum[i]);
    return sum / (kW * kH);
}

// The same on 10 by 10 block averages: what differs in the picture, not in the grain.
double structural_difference(const Frame& a, const Frame& b) {
    constexpr int kBlock = 10;
    double sum = 0;
    int blocks = 0;
    for (int by = 0; by < kH; by += kBlock)
        for (int bx = 0; bx < kW; bx += kBlock) {
            double d = 0;
            for (int y = by; y < by + kBlock; ++y)
                for (int x = bx; x < bx + kBlock; ++x) d += a.at(x, y) - b.at(x, y);
            sum += std::fabs(d) / (kBlock * kBlock);
            ++blocks;
        }
    return sum / blocks;
}

class CommittedSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(TUNNIX_SHEET_PATH, std::ios::binary);
        bytes_ = new std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        std::string error;
        auto loaded = FrameSheet::load(*bytes_, &error);
        if (!loaded) {
            load_error_ = new std::string(error);
            return;
        }
        sheet_ = new FrameSheet(*loaded);
        frames_ = new std::vector<Frame>(kCellCount);
        for (int k = 0; k < kCellCount; ++k) {
            const CellView cell = sheet_->cell(k);
            Frame& f = (*frames_)[k];
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const uint8_t e = cell.row(y)[x];
                    f.index[y * kW + x] = e;
                    f.lum[y * kW + x] = luma(rgb_of(sheet_->palette()[e]));
                }
        }
    }
    static void TearDownTestSuite() {
        delete frames_;
        delete sheet_;
        delete bytes_;
        delete load_error_;
    }
    void SetUp() override {
        ASSERT_FALSE(bytes_->empty()) << "cannot read " << TUNNIX_SHEET_PATH;
        ASSERT_TRUE(sheet_) << *load_error_;
    }

    static const std::vector<uint8_t>& bytes() { return *bytes_; }
    static const FrameSheet& sheet() { return *sheet_; }
    static const std::vector<Frame>& frames() { return *frames_; }
    static Rgb entry(int e) { return rgb_of(sheet_->palette()[e]); }

    // Every pixel of the sheet, as colour-table entries.
    static std::vector<uint8_t> all_pixels() {
        return {bytes_->begin() + kSheetPixelOffset, bytes_->end()};
    }

private:
    static inline std::vector<uint8_t>* bytes_ = nullptr;
    static inline FrameSheet* sheet_ = nullptr;
    static inline std::vector<Frame>* frames_ = nullptr;
    static inline std::string* load_error_ = nullptr;
};

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

TEST_F(CommittedSheet, HeadersHoldExactlyTheDocumentedValues) {
    // The loader accepts some alternatives (image size 0, colours used 0); the committed file
    // carries the full values.
    const auto& b = bytes();
    ASSERT_EQ(b.size(), 908278u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    struct Field {
        size_t at, size;
        uint32_t value;
    };
    const Field fields[] = {{2, 4, 908278}, {6, 2, 0},  {8, 2, 0},  {10, 4, 1078}, {14, 4, 40},
                            {18, 4, 720},   {22, 4, 1260}, {26, 2, 1}, {28, 2, 8},   {30, 4, 0},
                            {34, 4, 907200}, {38, 4, 0}, {42, 4, 0},  {46, 4, 256},  {50, 4, 256}};
    for (const Field& f : fields)
        EXPECT_EQ(f.size == 4 ? u32(b, f.at) : u16(b, f.at), f.value) << "field at offset " << f.at;
    for (int e = 0; e < 256; ++e) EXPECT_EQ(b[54 + 4 * e + 3], 0) << "colour table entry " << e;
}

TEST_F(CommittedSheet, ColourTableEndsAreFixedAndEveryEntryDiffers) {
    EXPECT_EQ(entry(0), (Rgb{11, 7, 19}));
    EXPECT_EQ(entry(255), (Rgb{255, 255, 255}));
    std::set<Rgb> distinct;
    for (int e = 0; e < 256; ++e) distinct.insert(entry(e));
    EXPECT_EQ(distinct.size(), 256u);
}

TEST_F(CommittedSheet, ColourTableRunsBroadlyFromDarkToLight) {
    // "Broadly": the rank correlation of entry number and luma is high, and each block of 32
    // entries is lighter on average than the block before it; single entries may step back.
    std::vector<double> lum(256);
    for (int e = 0; e < 256; ++e) lum[e] = luma(entry(e));
    std::vector<int> order(256);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lum[a] < lum[b]; });
    std::vector<double> rank(256);
    for (int r = 0; r < 256; ++r) rank[order[r]] = r;
    double d2 = 0;
    for (int e = 0; e < 256; ++e) d2 += (rank[e] - e) * (rank[e] - e);
    const double spearman = 1.0 - 6.0 * d2 / (256.0 * (256.0 * 256.0 - 1.0));
    std::printf("  rank correlation of entry number and luma: %.4f\n", spearman);
    EXPECT_GT(spearman, 0.95);
    double previous = -1;
    for (int block = 0; block < 8; ++block) {
        const double m = std::accumulate(lum.begin() + 32 * block, lum.begin() + 32 * block + 32, 0.0) / 32;
        std::printf("  entries %3d-%3d: mean luma %.1f\n", 32 * block, 32 * block + 31, m);
        EXPECT_GT(m, previous) << "block starting at " << 32 * block;
        previous = m;
    }
}

TEST_F(CommittedSheet, ExactlyTheReservedEntriesGoUnused) {
    std::array<size_t, 256> count{};
    for (uint8_t e : all_pixels()) ++count[e];
    std::set<int> unused;
    for (int e = 0; e < 256; ++e)
        if (count[e] == 0) unused.insert(e);
    EXPECT_EQ(unused, (std::set<int>{36, 87, 102, 142, 146, 197, 249, 255}));
    const size_t rarest = *std::min_element(count.begin(), count.end(), [](size_t a, size_t b) {
        return (a == 0 ? SIZE_MAX : a) < (b == 0 ? SIZE_MAX : b);
    });
    std::printf("  the rarest used entry has %zu pixels\n", rarest);
}

TEST_F(CommittedSheet, DarkEntriesAreMutedVioletsAndLightOnesTurnYellow) {
    // Dark and middle entries (luma below 150) are blue-violets, lavender greys and
    // grey-purples: green is never the strongest primary by more than 3 and the saturation
    // stays below 0.65 (entry 0 itself has 0.63: near-black colours have a high HSV
    // saturation from small differences); together they lean to violet, their average of
    // red and blue at least 5 above their average green.
    // Light entries (luma above 200, white aside) are pale yellow, yellow-green, cream or
    // near-white: blue is never above red or green by more than 3; together they lean to
    // yellow, their average blue at least 8 below their average of red and green.
    // Nine in ten of each group must fit; the reduction may leave a few strays.
    int dark = 0, dark_fit = 0, light = 0, light_fit = 0;
    double dark_violet = 0, light_yellow = 0;
    for (int e = 0; e < 255; ++e) {
        const Rgb c = entry(e);
        const double y = luma(c);
        if (y < 150) {
            ++dark;
            dark_fit += c[1] <= c[0] + 3 && c[1] <= c[2] + 3 && saturation(c) < 0.65;
            dark_violet += (c[0] + c[2]) / 2.0 - c[1];
        } else if (y > 200) {
            ++light;
            light_fit += c[2] <= std::min(c[0], c[1]) + 3;
            light_yellow += (c[0] + c[1]) / 2.0 - c[2];
        }
    }
    ASSERT_GT(dark, 0);
    ASSERT_GT(light, 20) << "too few light entries for the core and the streaks";
    dark_violet /= dark;
    light_yellow /= light;
    std::printf("  dark/middle entries fitting: %d of %d, violet lean %.1f\n", dark_fit, dark, dark_violet);
    std::printf("  light entries fitting: %d of %d, yellow lean %.1f\n", light_fit, light, light_yellow);
    EXPECT_GE(dark_fit, 0.9 * dark);
    EXPECT_GE(light_fit, 0.9 * light);
    EXPECT_GE(dark_violet, 5.0);
    EXPECT_GE(light_yellow, 8.0);
}

TEST_F(CommittedSheet, ColoursAreDullWithAPurplishGreyAverage) {
    // Over all 907,200 pixels: about four in five have HSV saturation below 0.2 (accepted 0.75
    // to 0.85), and the average pixel is (139, 132, 137) within 3 per channel.
    double sum[3] = {0, 0, 0};
    size_t dull = 0;
    const auto pixels = all_pixels();
    for (uint8_t e : pixels) {
        const Rgb c = entry(e);
        for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch];
        dull += saturation(c) < 0.2;
    }
    const double n = double(pixels.size());
    const double dull_share = dull / n;
    std::printf("  share with saturation below 0.2: %.3f; average pixel (%.1f, %.1f, %.1f)\n", dull_share,
                sum[0] / n, sum[1] / n, sum[2] / n);
    EXPECT_NEAR(dull_share, 0.80, 0.05);
    const double target[3] = {139, 132, 137};
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(sum[ch] / n, target[ch], 3.0) << "channel " << ch;
}

TEST_F(CommittedSheet, CoreStaysLeftOfAndAboveTheMiddle) {
    // The centre of the brightest area (see measure_glow) of every frame lies within x 100 to
    // 122 and y 51 to 84 of the cell; the cell's middle is (120, 90).
    for (int k = 0; k < kCellCount; ++k) {
        const Glow g = measure_glow(frames()[k]);
        std::printf("  frame %2d: glow centre (%.1f, %.1f), peak %.0f\n", k, g.cx, g.cy, g.peak);
        ASSERT_GT(g.size, 0) << "frame " << k << " has no near-white core";
        EXPECT_GE(g.cx, 100) << "frame " << k;
        EXPECT_LE(g.cx, 122) << "frame " << k;
        EXPECT_GE(g.cy, 51) << "frame " << k;
        EXPECT_LE(g.cy, 84) << "frame " << k;
    }
}

TEST_F(CommittedSheet, GlowPeaksInFrameFourAndIsSmallestInFramesTenToFourteen) {
    // Glow size as measured by measure_glow. Largest in frame 4; the smallest in 10 to 14;
    // from its smallest it grows again through the end of the cycle and on to frame 4 (each
    // step may fall back by at most 5% of the largest glow, for grain at the patch's rim).
    std::vector<int> size(kCellCount);
    for (int k = 0; k < kCellCount; ++k) size[k] = measure_glow(frames()[k]).size;
    for (int k = 0; k < kCellCount; ++k) std::printf("  frame %2d: glow %d pixels\n", k, size[k]);
    const int largest = int(std::max_element(size.begin(), size.end()) - size.begin());
    const int smallest = int(std::min_element(size.begin(), size.end()) - size.begin());
    EXPECT_EQ(largest, 4);
    EXPECT_GE(smallest, 10);
    EXPECT_LE(smallest, 14);
    EXPECT_GT(size[4], 1.5 * size[smallest]) << "the glow hardly changes";
    for (int k = smallest; k != 4; k = (k + 1) % kCellCount) {
        const int next = (k + 1) % kCellCount;
        EXPECT_GE(size[next], size[k] - 0.05 * size[4]) << "glow shrinks from frame " << k << " to " << next;
    }
    for (int k = 4; k < smallest; ++k)
        EXPECT_LE(size[k + 1], size[k] + 0.05 * size[4]) << "glow grows from frame " << k << " to " << k + 1;
    // Frames 10 to 14 all sit in the lowest part of the range.
    for (int k = 10; k <= 14; ++k)
        EXPECT_LT(size[k] - size[smallest], 0.25 * (size[4] - size[smallest])) << "frame " << k;
}

TEST_F(CommittedSheet, GlowIsSmallestInFramesTenToFourteenHoweverNearWhiteIsMeasured) {
    // A viewer sees the glow as all of the frame's near-white, glints included, and where
    // "near-white" begins is a matter of judgement. So the glow is measured two ways at every
    // level from 215 to 240: as the connected patch of measure_glow at that level, and as the
    // count of every pixel of the frame whose own luma is at or above it. By both, at every
    // level, the largest glow is in frame 4 and the smallest in one of frames 10 to 14, at
    // least 5% below frames 9 and 15, so the trough is plain rather than a tie with its
    // neighbours.
    std::vector<std::vector<double>> smooth(kCellCount);
    for (int k = 0; k < kCellCount; ++k) smooth[k] = smoothed_luma(frames()[k]);
    std::printf("  level  measure: smallest frame (size), frame 9, frame 15, largest frame (size)\n");
    for (int level = 215; level <= 240; ++level) {
        std::vector<int> patch(kCellCount), count(kCellCount);
        for (int k = 0; k < kCellCount; ++k) {
            patch[k] = glow_patch(smooth[k], level).size;
            const auto& lum = frames()[k].lum;
            count[k] = int(std::count_if(lum.begin(), lum.end(), [&](double v) { return v >= level; }));
        }
        const std::pair<const char*, const std::vector<int>*> measures[] = {{"patch", &patch}, {"count", &count}};
        std::printf("  %d", level);
        for (const auto& [name, size] : measures) {
            const std::vector<int>& s = *size;
            const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
            std::printf("  %s: %2d (%4d), %4d, %4d, %2d (%4d)", name, int(lo - s.begin()), *lo, s[9], s[15],
                        int(hi - s.begin()), *hi);
        }
        std::printf("\n");
        for (const auto& [name, size] : measures) {
            const std::vector<int>& s = *size;
            const int smallest = int(std::min_element(s.begin(), s.end()) - s.begin());
            const int largest = int(std::max_element(s.begin(), s.end()) - s.begin());
            SCOPED_TRACE(std::string(name) + " at luma " + std::to_string(level));
            EXPECT_EQ(largest, 4);
            EXPECT_GE(smallest, 10);
            EXPECT_LE(smallest, 14);
            EXPECT_LE(s[smallest], 0.95 * s[9]);
            EXPECT_LE(s[smallest], 0.95 * s[15]);
        }
    }
}

TEST_F(CommittedSheet, BrightnessRisesToFrameEightAndFallsBackByFrameTwenty) {
    // Average brightness = mean luma of the frame. It rises from frame 0 to frame 8 (no step
    // back by more than 0.5), frame 8 is the brightest, it falls from there to frame 20, and
    // frame 20 ends within a third of the swing from frame 0's level.
    std::vector<double> m(kCellCount);
    for (int k = 0; k < kCellCount; ++k) m[k] = mean(frames()[k].lum);
    for (int k = 0; k < kCellCount; ++k) std::printf("  frame %2d: mean luma %.2f\n", k, m[k]);
    const int brightest = int(std::max_element(m.begin(), m.end()) - m.begin());
    EXPECT_EQ(brightest, 8);
    const double swing = m[8] - std::min(m[0], m[20]);
    EXPECT_GT(swing, 3.0) << "no visible rise and fall";
    for (int k = 0; k < 8; ++k) EXPECT_GE(m[k + 1], m[k] - 0.5) << "frame " << k << " to " << k + 1;
    for (int k = 8; k < 20; ++k) EXPECT_LE(m[k + 1], m[k] + 0.5) << "frame " << k << " to " << k + 1;
    EXPECT_LT(std::fabs(m[20] - m[0]), swing / 3);
}

TEST_F(CommittedSheet, EveryStepChangesThePictureBySimilarModerateAmounts) {
    // Step k = mean absolute luma difference per pixel from frame k to k + 1, the step from
    // 20 back to 0 among them. Every step lies within 25% of the median step, and the median
    // is moderate: between 4 and 30 grey levels.
    std::vector<double> step(kCellCount);
    for (int k = 0; k < kCellCount; ++k) step[k] = difference(frames()[k], frames()[(k + 1) % kCellCount]);
    std::vector<double> sorted = step;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[kCellCount / 2];
    for (int k = 0; k < kCellCount; ++k)
        std::printf("  step %2d -> %2d: %.2f\n", k, (k + 1) % kCellCount, step[k]);
    std::printf("  median %.2f, smallest %.2f, largest %.2f\n", median, sorted.front(), sorted.back());
    EXPECT_GT(median, 4.0);
    EXPECT_LT(median, 30.0);
    for (int k = 0; k < kCellCount; ++k) {
        EXPECT_GT(step[k], 0.75 * median) << "step from frame " << k;
        EXPECT_LT(step[k], 1.25 * median) << "step from frame " << k;
    }
}

TEST_F(CommittedSheet, NoFrameIsBlankAndNoTwoAreAlike) {
    // Blank: luma standard deviation below 20. Alike: a structural difference (10 by 10
    // block averages, so grain alone does not count) below 2 grey levels.
    double closest = 1e9;
    int ci = -1, cj = -1;
    for (int k = 0; k < kCellCount; ++k) {
        const auto& lum = frames()[k].lum;
        const double m = mean(lum);
        double var = 0;
        for (double v : lum) var += (v - m) * (v - m);
        EXPECT_GT(std::sqrt(var / lum.size()), 20.0) << "frame " << k << " is blank";
        for (int j = k + 1; j < kCellCount; ++j) {
            const double d = structural_difference(frames()[k], frames()[j]);
            if (d < closest) closest = d, ci = k, cj = j;
            EXPECT_GT(d, 2.0) << "frames " << k << " and " << j << " are alike";
        }
    }
    std::printf("  closest pair: frames %d and %d, structural difference %.2f\n", ci, cj, closest);
}

TEST_F(CommittedSheet, BottomRowsAreDarkAndTheLeftEdgeIsDimmer) {
    // In every frame: the last row's mean luma is near-black (below 16) and the row above it
    // dark (below 64 and below half the frame's mean); the two leftmost columns' mean luma is
    // a little below that of the ten columns beside them (70% to 97% of it), the two bottom
    // rows left out of both.
    for (int k = 0; k < kCellCount; ++k) {
        const Frame& f = frames()[k];
        double last = 0, above = 0, left = 0, rest = 0;
        for (int x = 0; x < kW; ++x) last += f.at(x, kH - 1), above += f.at(x, kH - 2);
        last /= kW;
        above /= kW;
        for (int y = 0; y < kH - 2; ++y)
            for (int x = 0; x < 12; ++x) (x < 2 ? left : rest) += f.at(x, y);
        left /= 2.0 * (kH - 2);
        rest /= 10.0 * (kH - 2);
        std::printf("  frame %2d: last row %.1f, row above %.1f, left columns %.1f of %.1f (%.2f)\n", k, last,
                    above, left, rest, left / rest);
        EXPECT_LT(last, 16.0) << "frame " << k;
        EXPECT_LT(above, 64.0) << "frame " << k;
        EXPECT_LT(above, 0.5 * mean(f.lum)) << "frame " << k;
        EXPECT_GT(left / rest, 0.70) << "frame " << k;
        EXPECT_LT(left / rest, 0.97) << "frame " << k;
    }
}

}  // namespace
}  // namespace tunnix
