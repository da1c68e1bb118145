/*
 * Tests HideMouse, ShowMouse and ExitSaver against FakeRuntime, which keeps a cursor display
 * counter and records each counter value show_cursor returns in cursor_results and each call by
 * name in calls. HideMouse calls show_cursor(FALSE) until the counter is below zero, and ShowMouse
 * calls show_cursor(TRUE) until it is zero or more. Either one makes at least one call even when
 * the counter already meets its condition. ExitSaver shows the pointer and then ends the program,
 * which the fake signals by throwing ProgramEnded.
 */
#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "pointer/pointer.h"
#include "tests/support/fake_runtime.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;

struct PointerCase {
    int32_t start;
    std::vector<int32_t> returned;  // the counter after each call
};

class HideMouseCounter : public ::testing::TestWithParam<PointerCase> {};
TEST_P(HideMouseCounter, StopsOnceTheCounterIsBelowZero) {
    FakeRuntime rt;
    rt.cursor_counter = GetParam().start;
    HideMouse(rt);
    EXPECT_EQ(rt.cursor_results, GetParam().returned);
    for (const auto& c : rt.calls) EXPECT_EQ(c, "show_cursor(FALSE)");
}
// From 2 it takes three calls, 1, 0 and -1. From -1 or -3 one call still happens and leaves the
// counter one lower.
INSTANTIATE_TEST_SUITE_P(Cases, HideMouseCounter,
                         ::testing::Values(PointerCase{0, {-1}}, PointerCase{2, {1, 0, -1}},
                                           PointerCase{-1, {-2}}, PointerCase{-3, {-4}}),
                         [](const auto& info) { return case_names::from_number("From", info.param.start); });

class ShowMouseCounter : public ::testing::TestWithParam<PointerCase> {};
TEST_P(ShowMouseCounter, StopsOnceTheCounterIsZeroOrMore) {
    FakeRuntime rt;
    rt.cursor_counter = GetParam().start;
    ShowMouse(rt);
    EXPECT_EQ(rt.cursor_results, GetParam().returned);
    for (const auto& c : rt.calls) EXPECT_EQ(c, "show_cursor(TRUE)");
}
// From -3 it takes three calls up to 0. From 0 or 2 a single call raises it by one.
INSTANTIATE_TEST_SUITE_P(Cases, ShowMouseCounter,
                         ::testing::Values(PointerCase{-3, {-2, -1, 0}}, PointerCase{-1, {0}},
                                           PointerCase{0, {1}}, PointerCase{2, {3}}),
                         [](const auto& info) { return case_names::from_number("From", info.param.start); });

TEST(ExitSaver, ShowsThePointerThenEndsAndNothingAfterItRuns) {
    FakeRuntime rt;
    rt.cursor_counter = -2;
    bool after = false;
    auto handler = [&] {
        ExitSaver(rt);
        after = true;  // must never run
    };
    EXPECT_THROW(handler(), fake::ProgramEnded);
    EXPECT_FALSE(after);
    // From -2, two shows bring the counter to 0 before end_now, and the code after ExitSaver never
    // runs.
    EXPECT_EQ(rt.cursor_counter, 0);
    EXPECT_EQ(rt.calls, (std::vector<std::string>{"show_cursor(TRUE)", "show_cursor(TRUE)", "end_now"}));
}

TEST(HideThenShow, HiddenTwiceNeedsTwoShows) {
    FakeRuntime rt;
    rt.cursor_counter = -1;
    HideMouse(rt);
    rt.cursor_results.clear();
    ShowMouse(rt);
    // Hiding from -1 drops the counter to -2, so showing needs two calls, -1 and then 0.
    EXPECT_EQ(rt.cursor_results, (std::vector<int32_t>{-1, 0}));
}

}  // namespace
}  // namespace tunnix
