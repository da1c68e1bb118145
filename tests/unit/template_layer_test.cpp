// A new layer starts as a copy of the template: it must make both classes, and each duty must
// answer harmlessly and say in the trace that it is not there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/template/template_runtime.h"
#include "runtime/trace.h"

namespace tunnix::platform_template {
namespace {

std::vector<std::string> g_lines;
void capture(std::string_view line) { g_lines.emplace_back(line); }

class TemplateLayer : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        set_trace_sink(&capture);
    }
    void TearDown() override { set_trace_sink(nullptr); }
};

TEST_F(TemplateLayer, EachDutySaysItIsNotAvailableAndHarmsNothing) {
    TemplateRuntime rt;
    TemplateWindow window;
    EXPECT_FALSE(rt.another_copy_running()) << "a stub that claims another copy would end every start";
    EXPECT_EQ(rt.get_private_profile_int("Screen Saver.Tunnix", "Speed", 7, "control.ini"), 7);
    char directory[8] = "xxxxxxx";
    EXPECT_EQ(rt.get_windows_directory(directory, sizeof directory), 0u);
    EXPECT_STREQ(directory, "");
    EXPECT_FALSE(rt.hosts_modules());
    EXPECT_EQ(window.control_geometry("Picture1").width, 0);
    const Surface none = window.picture_surface("Picture1");
    EXPECT_EQ(none.pixels, nullptr);
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "template: another_copy_running is not available",
                           "template: get_private_profile_int is not available",
                           "template: get_windows_directory is not available",
                           "template: hosts_modules is not available",
                           "template: control_geometry is not available",
                           "template: picture_surface is not available",
                       }));
}

}  // namespace
}  // namespace tunnix::platform_template
