// The saver holds the system awake no more than an idle desktop does: the X server's own screen
// saver (which also powers the display down) still comes on at its own time while Tunnix runs,
// so the desktop's locking and power settings keep their schedule.

#include <gtest/gtest.h>

#include "machine.h"

namespace tunnix::e2e {
namespace {

TEST(SaverIdle, TheServersOwnScreenSaverStillComesOn) {
    Machine m(Program::Linux);
    m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 0\n");
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    ASSERT_FALSE(m.x().screen_saver_on());
    m.x().set_screen_saver_timeout(1);
    EXPECT_TRUE(wait_until([&] { return m.x().screen_saver_on(); }, 30s, 50ms))
        << "the X server's screen saver never came on: something holds it off";
    EXPECT_TRUE(saver.running()) << "the saver ended without input";
}

}  // namespace
}  // namespace tunnix::e2e
