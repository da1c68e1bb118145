/*
 * Checks the trace channel. Each test installs capture as the sink so every traced line lands in
 * g_lines, then inspects what the saver form and the settings writer report when they meet a
 * refused frame sheet or failing profile writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_runtime.h"
#include "runtime/trace.h"
#include "saver/tunnix_form.h"
#include "settings/settings.h"
#include "synthetic_sheet.h"

namespace tunnix {
namespace {

// Global because capture is a free function with nowhere else to keep its lines; SetUp clears it
// so lines never carry over between tests.
std::vector<std::string> g_lines;
void capture(std::string_view line) { g_lines.emplace_back(line); }

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        set_trace_sink(&capture);
    }
    // Removes the sink so later tests start with none; the plain TEST below installs its own.
    void TearDown() override { set_trace_sink(nullptr); }
};

TEST_F(TraceTest, ARefusedSheetSaysWhyAndTheSaverStillRunsBlack) {
    fake::FakeRuntime rt;
    rt.sheet = testing::synthetic_sheet();
    rt.sheet[28] = 24;  // bits per pixel
    Settings s;
    TunnixForm form(rt, s);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "frame sheet refused: bits per pixel is 24, expected 8");
    form.on_load(rt.window);
    form.on_timer(rt.window, "Timer1");
    EXPECT_EQ(rt.window.repaints, 1);
}

TEST_F(TraceTest, AGoodSheetSaysNothing) {
    fake::FakeRuntime rt;
    rt.sheet = testing::synthetic_sheet();
    Settings s;
    TunnixForm form(rt, s);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(TraceTest, AFailedSettingsWriteIsNamedAndTheOthersStillRun) {
    fake::FakeRuntime rt;
    rt.writes_fail = true;
    Settings s;
    // All three keys are still attempted after the first failure, and each failure is traced with
    // its key name.
    save_settings(rt, s);
    EXPECT_EQ(rt.profile_writes.size(), 3u);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"settings: writing Speed to control.ini failed",
                                                 "settings: writing Size to control.ini failed",
                                                 "settings: writing Music to control.ini failed"}));
}

TEST(Trace, WithoutASinkNothingHappens) {
    set_trace_sink(nullptr);
    trace("nobody listens");  // must simply return
    g_lines.clear();
    set_trace_sink(&capture);
    trace("one");
    set_trace_sink(nullptr);
    trace("two");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"one"}));
}

}  // namespace
}  // namespace tunnix
