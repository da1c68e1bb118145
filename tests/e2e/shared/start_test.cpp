// Starts that select no mode, on every program: the program ends at once, shows nothing and
// leaves the settings file as it was.

#include <gtest/gtest.h>

#include "every_program.h"

namespace tunnix::e2e {
namespace {

// One row of the table: its name becomes the case's part of the test name, the arguments go to the
// program as they are, and the settings text is written before the start unless it is null.
struct NoMode {
    const char* name;
    const char* arguments;
    const char* settings;  // nullptr: no settings file
    friend void PrintTo(const NoMode& c, std::ostream* os) { *os << c.name; }
};

// Upper-case /S and /C are listed here because they select no mode, just as /p, /a and no argument
// do.
const NoMode kNoModes[] = {
    {"Preview", "/p 1234", "[Screen Saver.Tunnix]\r\nSize=5\r\n"},
    {"UpperCaseS", "/S", "[Screen Saver.Tunnix]\r\nSize=5\r\n"},
    {"UpperCaseC", "/C", "[Screen Saver.Tunnix]\r\nSize=5\r\n"},
    {"PasswordChange", "/a", "[Screen Saver.Tunnix]\r\nSize=5\r\n"},
    {"PasswordChangeWithWindow", "/a 99", "[Screen Saver.Tunnix]\r\nSize=5\r\n"},
    {"NoArgument", "", "[Screen Saver.Tunnix]\r\nSize=5\r\n"},
    {"PreviewWithoutSettings", "/p 1234", nullptr},
    {"NoArgumentWithoutSettings", "", nullptr},
};

using NoModeStart = OnEveryProgram<NoMode>;

TEST_P(NoModeStart, EndsAtOnceShowingNothing) {
    const NoMode& c = which();
    Machine m(program());
    if (c.settings) m.write_settings(c.settings);
    // Taken after the settings are written, so that the comparison at the end sees only what the
    // program itself changed.
    const auto before = m.settings_text();
    // Watching starts before the start, so windows the process creates at once are counted.
    m.x().watch_window_creation();
    Process p = m.start(c.arguments);
    ASSERT_TRUE(p.wait_for_exit(m.start_timeout())) << "\"" << c.arguments << "\" kept the program running";
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(m.x().windows_mapped(), 0);
    // The created-window count is checked only for the Linux program, since under wine windows are
    // made for the process whatever it does.
    if (!m.windows()) {
        EXPECT_EQ(m.x().windows_created(), 0);
    }
    EXPECT_EQ(non_black_outside(m.x().screenshot(), {}), 0) << "something was left on the screen";
    EXPECT_EQ(m.settings_text(), before) << "the settings file was touched";
}

// Only the three programs, with no Wayland instantiation: the checks here read the X server's
// windows and screen.
TUNNIX_E2E_ON_EVERY_PROGRAM(NoModeStart, ::testing::ValuesIn(kNoModes));

}  // namespace
}  // namespace tunnix::e2e
