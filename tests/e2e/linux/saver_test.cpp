// Run mode of the Linux program, beyond the case table every program runs: a close from
// outside (the window manager's, SIGTERM) ends it normally.

#include <signal.h>

#include <gtest/gtest.h>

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
        EXPECT_EQ(saver.exit_code(), 0) << "the modal display returned and start-up ended";
    }
}

}  // namespace
}  // namespace tunnix::e2e
