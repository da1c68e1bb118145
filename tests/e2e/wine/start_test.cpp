// Starts that select no mode end at once under wine: no window, nothing written.

#include <gtest/gtest.h>

#include "support.h"
#include "wine_session.h"

namespace e2e {
namespace {

struct NoMode {
    const char* name;
    const char* arguments;
};

// saver_argv splits each argument text on blanks, so "" passes no argument at all. "/S" expects
// upper case not to select run mode.
const NoMode kNoModes[] = {
    {"Preview", "/p 1234"},
    {"UpperCaseS", "/S"},
    {"PasswordChange", "/a"},
    {"NoArgument", ""},
};

void PrintTo(const NoMode& m, std::ostream* os) { *os << m.name; }

class StartWine : public testing::TestWithParam<NoMode> {};

TEST_P(StartWine, EndsAtOnceWithoutAWindow) {
    WineSession session(800, 600);
    const std::string settings = "[Screen Saver.Tunnix]\r\nSize=5\r\n";
    write_file(session.control_ini(), settings);
    Child saver = session.start_saver(GetParam().arguments);
    // A program still running when the deadline passes fails the test.
    auto code = wait_exit(saver, kStartTimeout);
    ASSERT_TRUE(code) << "\"" << GetParam().arguments << "\" kept the program running";
    EXPECT_EQ(*code, 0);
    auto shot = session.screenshot();
    ASSERT_TRUE(shot);
    // An empty Rect covers no pixel, so any non-black pixel on the whole screen counts here.
    EXPECT_EQ(non_black_outside(*shot, {}), 0) << "something was left on the screen";
    // Compared byte for byte with what was written, CRLF included; a missing file reads as nothing
    // and also fails.
    EXPECT_EQ(read_file(session.control_ini()), settings) << "the settings file was touched";
}

INSTANTIATE_TEST_SUITE_P(Wine, StartWine, testing::ValuesIn(kNoModes),
                         [](const testing::TestParamInfo<NoMode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
