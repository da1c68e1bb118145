// Run mode of the Linux program, beyond the case table every program runs: a close from
// outside (the window manager's, SIGTERM) ends it after its clean-up, by the signal when one
// closed it; a monitor plugged in while it runs is covered.

#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "machine.h"

namespace tunnix::e2e {
namespace {

TEST(SaverRun, CloseFromOutsideEndsTheProgramNormally) {
    const struct {
        const char* how;
        bool window_manager;  // else SIGTERM
    } cases[] = {{"the window manager's close", true}, {"SIGTERM", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Machine m(Program::Linux);
        m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 0\n");
        const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
        Process saver = m.start("/s");
        ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
        if (c.window_manager) {
            const auto window = m.x().window_titled(saver_caption());
            ASSERT_TRUE(window.has_value());
            m.x().request_close(window->id);
        } else {
            saver.signal(SIGTERM);
        }
        EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
        // After start-up has ended, by the signal when one closed it.
        if (c.window_manager)
            EXPECT_EQ(saver.exit_code(), 0) << "the modal display returned and start-up ended";
        else
            EXPECT_EQ(saver.end_signal(), SIGTERM) << "the modal display returned and start-up ended";
    }
}

// RandR monitors stand for two monitors on one Xvfb screen; the desktop has a colour of its own,
// so that any part of a monitor left uncovered shows.
TEST(SaverRun, AMonitorPluggedInWhileItRunsIsCoveredBlack) {
    constexpr uint32_t kDesktop = 0x3A6EA5;
    Machine m(Program::Linux, 1280, 480, 96);
    m.x().paint_desktop(kDesktop);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "left", "640/169x480/127+0+0", "screen"}, m.x().env()).exit_code, 0);
    ASSERT_TRUE(m.x().xdotool({"mousemove", "320", "240"}));
    m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= 5\nMusic= 0\n");
    // Size 5 on a 640-pixel monitor: 440 by 330, centred on it; black on the whole screen once
    // the second monitor is covered too.
    const Rect box{100, 75, 440, 330};
    const ExpectedFrames one_monitor(FrameView{.box = box, .area = {0, 0, 640, 480}});
    const ExpectedFrames two_monitors(FrameView{.box = box});
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(one_monitor, m.start_timeout()), 0);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "640/169x480/127+640+0", "none"}, m.x().env()).exit_code, 0);
    EXPECT_GE(m.wait_for_cell(two_monitors, 10s), 0)
        << pixels_of_colour(m.x().screenshot(), kDesktop) << " pixels of the desktop show";
    EXPECT_TRUE(saver.running()) << "the saver ended";
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

// Wherever Qt would show on X, the native layer shows the saver: Qt takes the name of its
// platform in any case, and skips empty parts before it, so the layer does too, and the Qt
// module is never loaded for it.
TEST(SaverRun, OnXTheSaverIsNativeHoweverTheToolkitsPlatformIsSpelt) {
    for (const char* platform : {"", "xcb", "XCB", "Xcb:option", "wayland;XCB", ":xcb", "wayland;::XCB:option"}) {
        SCOPED_TRACE(std::string("QT_QPA_PLATFORM=") + platform);
        Machine m(Program::Linux);
        m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 0\n");
        const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
        Env env = m.env();
        if (*platform) env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
        Process saver(m.argv("/s"), env);
        ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
        const std::string maps = read_file("/proc/" + std::to_string(saver.pid()) + "/maps").value_or("");
        ASSERT_FALSE(maps.empty());
        EXPECT_EQ(maps.find("tunnix-qt.so"), std::string::npos) << "the saver ran on the Qt module";
        ASSERT_TRUE(m.x().xdotool({"key", "space"}));
        EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
        EXPECT_EQ(saver.exit_code(), 0);
    }
}

}  // namespace
}  // namespace tunnix::e2e
