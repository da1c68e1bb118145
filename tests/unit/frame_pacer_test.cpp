#include "saver/frame_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

namespace tunnix {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

const FramePacer::TimePoint kStart{};  // the fake clock's zero

nanoseconds period_of(double hz) { return hz > 0 ? nanoseconds(int64_t(1e9 / hz + 0.5)) : 0ns; }

// Runs ticks every tick_us (each late by jitter(i) microseconds) for a second and returns the
// times of the ticks drawn, from the start.
template <class Jitter>
std::vector<microseconds> drawn_in_a_second(FramePacer& pacer, microseconds tick, Jitter jitter) {
    std::vector<microseconds> drawn;
    for (int i = 0; microseconds(tick * i) < 1s; ++i) {
        const microseconds at = tick * i + jitter(i);
        if (pacer.frame_wanted(kStart + at)) drawn.push_back(at);
    }
    return drawn;
}

struct Rate {
    const char* name;
    double hz;  // 0: not known
    int tick_ms;
    size_t draws;  // in a second
    friend void PrintTo(const Rate& r, std::ostream* os) { *os << r.name; }
};

class PacedDraws : public ::testing::TestWithParam<Rate> {};

// No more draws than the display shows, counted from the first; and never a draw before the
// refresh it is due in, so none comes closer to the last than the ticks allow.
TEST_P(PacedDraws, AtMostOnePerRefreshAndNoneLost) {
    const Rate& r = GetParam();
    FramePacer pacer;
    pacer.set_refresh_period(period_of(r.hz));
    const auto drawn = drawn_in_a_second(pacer, std::chrono::milliseconds(r.tick_ms), [](int) { return 0us; });
    EXPECT_EQ(drawn.size(), r.draws);
    const nanoseconds period = period_of(r.hz);
    if (period == 0ns) return;
    for (size_t k = 0; k < drawn.size(); ++k) {
        EXPECT_GE(nanoseconds(drawn[k]), period * int64_t(k)) << "draw " << k << " came before its refresh";
        if (k > 0) {
            EXPECT_LE(drawn[k] - drawn[k - 1], std::max<nanoseconds>(period, std::chrono::milliseconds(r.tick_ms)) +
                                                    std::chrono::milliseconds(r.tick_ms))
                << "a gap of more than a refresh and a tick before draw " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FramePacer, PacedDraws,
    ::testing::Values(Rate{"Unknown_EveryTick", 0, 10, 100}, Rate{"Hz60_Sixty", 60, 10, 60},
                      Rate{"Hz50_Fifty", 50, 10, 50}, Rate{"Hz75_SeventyFive", 75, 10, 75},
                      Rate{"Hz144_EveryTick", 144, 10, 100}, Rate{"Hz60_SlowTicks_EveryTick", 60, 20, 50},
                      Rate{"Hz30_Thirty", 30, 10, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// Ticks that come up to 4 ms late, as a loaded machine delivers them, still give 60 at 60 Hz:
// the next draw is due a period after the last was due, not after it happened.
TEST(FramePacer, LateTicksDoNotLowerTheRate) {
    FramePacer pacer;
    pacer.set_refresh_period(period_of(60));
    uint32_t seed = 12345;
    const auto drawn = drawn_in_a_second(pacer, 10ms, [&](int) {
        seed = seed * 1103515245u + 12345u;
        return microseconds((seed >> 16) % 4000);
    });
    EXPECT_GE(drawn.size(), 59u);
    EXPECT_LE(drawn.size(), 61u);
    for (size_t k = 0; k < drawn.size(); ++k) EXPECT_GE(nanoseconds(drawn[k]), period_of(60) * int64_t(k)) << k;
}

// Held up for longer than a refresh, the pacer draws once and starts counting again: no burst
// of the draws that were missed.
TEST(FramePacer, AStallGivesNoBurst) {
    FramePacer pacer;
    pacer.set_refresh_period(period_of(60));
    EXPECT_TRUE(pacer.frame_wanted(kStart));
    EXPECT_TRUE(pacer.frame_wanted(kStart + 500ms));
    EXPECT_FALSE(pacer.frame_wanted(kStart + 510ms));
    EXPECT_TRUE(pacer.frame_wanted(kStart + 520ms));
}

TEST(FramePacer, NothingIsDrawnWhileTheDisplayIsOffAndTheFirstTickBackIs) {
    FramePacer pacer;
    pacer.set_refresh_period(period_of(60));
    EXPECT_TRUE(pacer.frame_wanted(kStart));
    EXPECT_TRUE(pacer.set_display_on(false));
    EXPECT_FALSE(pacer.set_display_on(false)) << "no change";
    for (int i = 1; i <= 40; ++i) EXPECT_FALSE(pacer.frame_wanted(kStart + 250ms * i)) << i;
    EXPECT_TRUE(pacer.set_display_on(true));
    // Drawn at once, though the last draw due would put it later.
    EXPECT_TRUE(pacer.frame_wanted(kStart + 10001ms));
    EXPECT_FALSE(pacer.frame_wanted(kStart + 10011ms));
    EXPECT_TRUE(pacer.frame_wanted(kStart + 10021ms));
}

TEST(FramePacer, WithAnUnknownRateOnlyTheDisplayBeingOffStopsDrawing) {
    FramePacer pacer;
    EXPECT_TRUE(pacer.frame_wanted(kStart));
    EXPECT_TRUE(pacer.frame_wanted(kStart));
    pacer.set_display_on(false);
    EXPECT_FALSE(pacer.frame_wanted(kStart + 1s));
}

// A new rate (the display moved to another monitor or mode) takes effect at once; the next
// tick is drawn.
TEST(FramePacer, ANewRateStartsAfresh) {
    FramePacer pacer;
    pacer.set_refresh_period(period_of(30));
    EXPECT_TRUE(pacer.frame_wanted(kStart));
    EXPECT_FALSE(pacer.frame_wanted(kStart + 10ms));
    pacer.set_refresh_period(period_of(144));
    EXPECT_EQ(pacer.refresh_period(), period_of(144));
    EXPECT_TRUE(pacer.frame_wanted(kStart + 20ms));
    EXPECT_TRUE(pacer.frame_wanted(kStart + 30ms));
    pacer.set_refresh_period(0ns);
    EXPECT_TRUE(pacer.frame_wanted(kStart + 30ms));
}

TEST(FramePacer, TheTimerSlowsWhileTheDisplayIsOffAndComesBackToTheFormsInterval) {
    struct Case {
        int32_t form_ms;
        bool on;
        int32_t expected;
    };
    for (const Case& c : {Case{10, true, 10}, Case{110, true, 110}, Case{0, true, 0}, Case{10, false, kDisplayOffIntervalMs},
                          Case{110, false, kDisplayOffIntervalMs}, Case{1000, false, 1000}, Case{0, false, 0}}) {
        FramePacer pacer;
        pacer.set_display_on(c.on);
        EXPECT_EQ(pacer.timer_interval_ms(c.form_ms), c.expected) << c.form_ms << (c.on ? " on" : " off");
    }
}

}  // namespace
}  // namespace tunnix
