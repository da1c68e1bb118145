/*
 * Checks mode_refresh_period against RandR mode timings. The frame period is htotal × vtotal /
 * clock seconds, halved for interlaced modes and doubled for double-scanned ones, and zero when
 * the clock or a total is zero.
 */
#include "platform/xcb/refresh.h"

#include <gtest/gtest.h>
#include <xcb/randr.h>

namespace tunnix::xcb {
namespace {

using std::chrono::nanoseconds;

// A mode's refresh from its timings, as RandR gives them (the clock in Hz).
TEST(ModeRefreshPeriod, FromTheClockAndTheTotals) {
    struct Case {
        const char* name;
        uint32_t clock, htotal, vtotal, flags;
        int64_t period_ns;
    };
    const Case cases[] = {
        {"1920x1080 at 60 Hz (CEA)", 148500000, 2200, 1125, 0, 16666667},
        {"3840x2160 at 60 Hz (CEA)", 594000000, 4400, 2250, 0, 16666667},
        {"1920x1080 at 144.04 Hz", 325080000, 2080, 1085, 0, 6942291},
        {"interlaced: a field each half frame", 74250000, 2200, 1125, XCB_RANDR_MODE_FLAG_INTERLACE, 16666667},
        {"double-scanned: each line twice", 25175000, 800, 525, XCB_RANDR_MODE_FLAG_DOUBLE_SCAN, 33366435},
        {"Xvfb's mode: no clock", 0, 0, 0, 0, 0},
        {"a clock without totals", 148500000, 0, 1125, 0, 0},
    };
    // Example: 2200 × 1125 / 148500000 Hz = 16.666667 ms, or 16666667 ns. The interlaced case, at
    // half that clock, gives 33.3 ms, which halves back to the same period.
    for (const Case& c : cases) EXPECT_EQ(mode_refresh_period(c.clock, c.htotal, c.vtotal, c.flags), nanoseconds(c.period_ns)) << c.name;
}

}  // namespace
}  // namespace tunnix::xcb
