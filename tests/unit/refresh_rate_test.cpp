#include "saver/refresh_rate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace tunnix {
namespace {

using std::chrono::nanoseconds;

TEST(RefreshPeriod, RatesAsSystemsReportThem) {
    struct Case {
        uint64_t numerator, denominator;
        int64_t period_ns;  // 0: not known
    } cases[] = {
        {60, 1, 16'666'667},
        {144, 1, 6'944'444},
        {59, 1, 16'949'153},
        // NTSC's 59.94 Hz as a ratio.
        {60'000, 1'001, 16'683'333},
        // An X mode line: 148.5 MHz over 2200 by 1125 pixels a frame is 60 Hz.
        {148'500'000, 2'200ull * 1'125, 16'666'667},
        // A 4K mode at 60 Hz: the dot clock times a billion passes 64 bits.
        {594'000'000, 4'400ull * 2'250, 16'666'667},
        // Windows' "hardware default", and what a system that knows nothing gives.
        {0, 1, 0},
        {1, 1, 0},
        {3, 2, 0},
        {60, 0, 0},
        {2, 1, 500'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        EXPECT_EQ(refresh_period(c.numerator, c.denominator), nanoseconds(c.period_ns));
    }
}

}  // namespace
}  // namespace tunnix
