// The fake runtime reads profile values by the same INI rules as the Linux settings file, so
// that a test with a damaged value meets what the program would meet.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/fake_runtime.h"
#include "settings/ini_text.h"

namespace tunnix {
namespace {

TEST(FakeProfile, ValuesReadByTheIniRules) {
    struct Case {
        const char* text;
        int32_t expected;  // with a default of -7
    };
    const Case cases[] = {
        {"abc", 0},          {"12abc", 12},       {" 5", 5},
        {"-3", -3},          {"+4", 4},           {"0x10", 0},
        {"\"7\"", 7},        {"'8'", 8},          {"", -7},
        {"\"\"", -7},        {"  ", -7},          {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},              {"1 2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.text + "\"");
        fake::FakeRuntime rt;
        rt.profile[{"Screen Saver.Tunnix", "Speed"}] = c.text;
        EXPECT_EQ(rt.get_private_profile_int("Screen Saver.Tunnix", "Speed", -7, "control.ini"), c.expected);
        // The same value written into a file reads the same.
        const std::string file = std::string("[Screen Saver.Tunnix]\nSpeed=") + c.text + "\n";
        EXPECT_EQ(ini::read_int_from_text(file, "Screen Saver.Tunnix", "Speed", -7), c.expected);
    }
}

TEST(FakeProfile, WrittenValueReadsBackAsTheFileWould) {
    fake::FakeRuntime rt;
    ASSERT_TRUE(rt.write_private_profile_string("Screen Saver.Tunnix", "Size", " 9", "control.ini"));
    EXPECT_EQ(rt.get_private_profile_int("Screen Saver.Tunnix", "Size", -1, "control.ini"), 9);
    EXPECT_EQ(rt.get_private_profile_int("Screen Saver.Tunnix", "Music", -1, "control.ini"), -1);
}

}  // namespace
}  // namespace tunnix
