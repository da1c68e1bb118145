// The Windows builds' own end-to-end cases under wine, beyond the table every program runs: a
// close request from outside (taskkill), and music on a machine with no MIDI output.

#include <gtest/gtest.h>

#include "machine.h"

namespace tunnix::e2e {
namespace {

const std::string kShared =
    "[Other Saver]\r\nColour=7\r\nName=Stars\r\n\r\n"
    "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=0\r\nMusic=1\r\n\r\n"
    "[Last Section]\r\nKey= 42\r\n";

class Wine : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (auto why = cannot_run(GetParam())) GTEST_SKIP() << *why;
    }
};

TEST_P(Wine, TheDialogClosedFromOutsideWritesNothing) {
    Machine m(GetParam());
    m.write_settings(kShared);
    Process dialog = m.start("/c");
    ASSERT_TRUE(m.wait_for_dialog().has_value());
    ASSERT_TRUE(m.type({"alt+m"}));
    // taskkill without /f asks the windows to close (WM_CLOSE).
    m.wine()->wine({"taskkill", "/im", "tunnix.scr"}, m.end_timeout());
    ASSERT_TRUE(dialog.wait_for_exit(m.end_timeout())) << "a close request did not end the program";
    EXPECT_EQ(dialog.exit_code(), 0);
    EXPECT_EQ(m.settings_text(), kShared) << "control.ini changed";
}

TEST_P(Wine, TheSaverClosedFromOutsideEndsNormally) {
    Machine m(GetParam());
    m.write_settings("[Screen Saver.Tunnix]\r\nSize=0\r\nMusic=0\r\n");
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    m.wine()->wine({"taskkill", "/im", "tunnix.scr"}, m.end_timeout());
    ASSERT_TRUE(saver.wait_for_exit(m.end_timeout())) << "a close request did not end the saver";
    EXPECT_EQ(saver.exit_code(), 0);
}

TEST_P(Wine, MusicWithoutAMidiDeviceRunsOnSilently) {
    Machine m(GetParam());
    m.write_settings("[Screen Saver.Tunnix]\r\nSize=5\r\nMusic=1\r\n");
    // A valid one-note tune; this machine has no MIDI output for it.
    const std::string tune(
        "MThd\0\0\0\6\0\0\0\1\0\x60"
        "MTrk\0\0\0\x0c\0\x90\x3c\x40\x60\x80\x3c\x40\0\xff\x2f\0",
        14 + 8 + 12);
    write_file(m.settings_dir() / "kelvaro.mid", tune);
    const ExpectedFrames frames(FrameView{{140, 105, 520, 390}});
    Process saver = m.start("/s");
    const int first = m.wait_for_cell(frames, m.start_timeout());
    ASSERT_GE(first, 0) << "the saver did not appear with music on";
    EXPECT_TRUE(saver.stays_running(2000ms)) << "the saver ended with music on";
    EXPECT_GE(m.wait_for_cell(frames, 10s, first), 0) << "the animation stopped, or a message appeared";
    ASSERT_TRUE(m.x().xdotool({"key", "x"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, Wine, ::testing::Values(Program::Win64, Program::Win32),
                         [](const auto& info) { return std::string(name_of(info.param)); });

}  // namespace
}  // namespace tunnix::e2e
