// Starts that select no mode: the program ends at once, shows nothing and writes nothing.

#include <gtest/gtest.h>

#include "session.h"

namespace tunnix::e2e {
namespace {

class NoMode : public ::testing::TestWithParam<const char*> {};

TEST_P(NoMode, EndsAtOnceWithNoWindow) {
    Session s(640, 480, 96);
    s.x().watch_window_creation();
    Process p = s.start(GetParam());
    EXPECT_TRUE(p.wait_for_exit(5s));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(s.x().windows_created(), 0);
    EXPECT_FALSE(std::filesystem::exists(s.settings_file()));
}

INSTANTIATE_TEST_SUITE_P(Arguments, NoMode, ::testing::Values("/p 1234", "/S", "/C", "/a", "/a 99", ""),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param)) name += std::isalnum(uint8_t(c)) ? c : '_';
                             return name.empty() ? std::string("empty") : name;
                         });

}  // namespace
}  // namespace tunnix::e2e

namespace tunnix::e2e {
namespace {

// Where there is no display to show on (a session without X, an X server that has gone),
// every mode ends quietly instead of letting the toolkit abort.
TEST(NoDisplay, EveryModeEndsQuietly) {
    struct Case {
        const char* display;  // nullptr: unset
        const char* arguments;
    };
    for (const Case& c : {Case{nullptr, "/s"}, Case{nullptr, "/c"}, Case{":999", "/s"}, Case{":999", "/c"}}) {
        Env env{"HOME=/nonexistent", "XDG_RUNTIME_DIR=" + ::testing::TempDir()};
        if (c.display) env.push_back(std::string("DISPLAY=") + c.display);
        RunResult r = run({TUNNIX_BINARY, c.arguments}, env, 10s);
        EXPECT_TRUE(r.finished) << c.arguments;
        EXPECT_EQ(r.exit_code, 0) << (c.display ? c.display : "no DISPLAY") << " " << c.arguments;
    }
}

}  // namespace
}  // namespace tunnix::e2e
