// Where there is no display to show on (a session without X, an X server that has gone),
// every mode of the Linux program ends quietly instead of letting the toolkit abort.

#include <gtest/gtest.h>

#include "process.h"

namespace tunnix::e2e {
namespace {

TEST(NoDisplay, EveryModeEndsQuietly) {
    struct Case {
        const char* display;  // nullptr: unset
        const char* arguments;
    };
    for (const Case& c : {Case{nullptr, "/s"}, Case{nullptr, "/c"}, Case{":999", "/s"}, Case{":999", "/c"}}) {
        Env env{"HOME=/nonexistent", "XDG_RUNTIME_DIR=" + ::testing::TempDir()};
        if (c.display) env.push_back(std::string("DISPLAY=") + c.display);
        RunResult r = run({TUNNIX_BINARY, c.arguments}, env, 30s);
        EXPECT_TRUE(r.finished) << c.arguments;
        EXPECT_EQ(r.exit_code, 0) << (c.display ? c.display : "no DISPLAY") << " " << c.arguments;
    }
}

}  // namespace
}  // namespace tunnix::e2e
