// Run mode on real X desktops: under window managers and compositing managers the saver covers
// exactly the monitors and the rest of the screen, and stays above every window that appears
// or raises itself after it (override-redirect menus, notifications, a window that raises
// itself every 100 ms); on screens of 15, 16, 24 and 30 bits a pixel it shows the tunnel in the
// screen's own pixels, each channel the nearest the screen can show.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "machine.h"

namespace tunnix::e2e {
namespace {

// The desktop's own colour: any part of the screen left uncovered shows it.
constexpr uint32_t kDesktopColour = 0x3A6EA5;
constexpr const char* kSize0 = "[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 0\n";

// The top-most window that draws anything is the saver's.
bool saver_on_top(const XServer& x) {
    const std::vector<TopLevel> windows = x.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!it->input_only) return it->title == saver_caption();
    return false;
}

// What is stacked on the root, from the top, for a failing case to show.
std::string stacking(const XServer& x) {
    std::ostringstream out;
    const std::vector<TopLevel> windows = x.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!it->input_only)
            out << " [" << std::hex << it->id << std::dec << " \"" << it->title << "\" " << it->geometry.width << "x"
                << it->geometry.height << "+" << it->geometry.x << "+" << it->geometry.y << "]";
    return out.str();
}

// The saver above everything, the tunnel in the box and black everywhere else.
bool tunnel_on_top(const XServer& x, const ExpectedFrames& frames) {
    return saver_on_top(x) && frames.match(x.screenshot()) >= 0;
}

void ends_on_a_key(Machine& m, Process& saver) {
    EXPECT_TRUE(saver.running()) << "the saver ended by itself";
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

struct DesktopCase {
    WindowManager wm;
    CompositingManager cm;
};

void PrintTo(const DesktopCase& c, std::ostream* os) { *os << name_of(c.wm) << " + " << name_of(c.cm); }

class SaverOnDesktop : public ::testing::TestWithParam<DesktopCase> {};

// Windows mapped or raised after the saver started: a window that raises itself every 100 ms
// over the box, and an override-redirect window (what menus and tooltips are), which no
// window manager stacks. Once both are up, the saver is above them again.
TEST_P(SaverOnDesktop, StaysAboveWindowsThatAppearOrRiseLater) {
    Machine m(Program::Linux);
    m.x().paint_desktop(kDesktopColour);
    const Desktop desktop(m.x(), m.scratch() / "session", GetParam().wm, GetParam().cm);
    m.write_settings(kSize0);
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0) << stacking(m.x()) << "\n" << desktop.log();

    Process raiser = desktop.start({TUNNIX_X_RAISER, "raiser", "200", "150", "300", "200", "C03030"});
    // Xt names no override-redirect window: it is known by its place.
    Process menu = desktop.start(
        {"xterm", "-fa", "DejaVu Sans Mono", "-fs", "9", "-xrm", "*overrideRedirect: true", "-geometry", "30x8+430+330"});
    auto menu_shows = [&] {
        for (const TopLevel& w : m.x().windows())
            if (w.geometry.x == 430 && w.geometry.y == 330) return true;
        return false;
    };
    ASSERT_TRUE(wait_until(menu_shows, 60s, 20ms)) << "xterm never showed\n" << desktop.log();
    EXPECT_TRUE(wait_until([&] { return m.x().shows_window_titled("raiser"); }, 60s, 20ms))
        << "the raising window never showed\n" << desktop.log();
    EXPECT_TRUE(wait_until([&] { return menu_shows() && tunnel_on_top(m.x(), frames); }, 30s, 20ms))
        << "on top:" << stacking(m.x()) << "; " << pixels_of_colour(m.x().screenshot(), 0xC03030)
        << " pixels of the raising window show";
    ends_on_a_key(m, saver);
}

const DesktopCase kDesktops[] = {
    {WindowManager::NoManager, CompositingManager::NoCompositor},    {WindowManager::NoManager, CompositingManager::Xcompmgr},
    {WindowManager::Openbox, CompositingManager::NoCompositor}, {WindowManager::Openbox, CompositingManager::Picom},
    {WindowManager::I3, CompositingManager::NoCompositor},      {WindowManager::I3, CompositingManager::Xcompmgr},
    {WindowManager::Xfwm4, CompositingManager::NoCompositor},   {WindowManager::Xfwm4, CompositingManager::Picom},
};

INSTANTIATE_TEST_SUITE_P(Desktops, SaverOnDesktop, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<DesktopCase>& info) {
                             return std::string(name_of(info.param.wm)) + "_" + name_of(info.param.cm);
                         });

// dunst's notification, sent after the saver came up, shows below it.
TEST(SaverOnDesktopAlone, ANotificationShownAfterItStartsStaysBelow) {
    Machine m(Program::Linux);
    m.x().paint_desktop(kDesktopColour);
    Desktop desktop(m.x(), m.scratch() / "session", WindowManager::NoManager, CompositingManager::NoCompositor);
    desktop.start_notification_daemon();
    m.write_settings(kSize0);
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    ASSERT_TRUE(desktop.notify("A message while you were away")) << desktop.log();
    ASSERT_TRUE(wait_until([&] { return m.x().shows_window_titled("Dunst"); }, 60s, 20ms))
        << "no notification showed\n" << desktop.log();
    // While the notification shows (it stays for ten minutes).
    EXPECT_TRUE(wait_until([&] { return m.x().shows_window_titled("Dunst") && tunnel_on_top(m.x(), frames); }, 30s,
                           20ms))
        << "on top:" << stacking(m.x());
    ends_on_a_key(m, saver);
}

struct MonitorLayout {
    const char* name;
    int width, height;
    std::vector<std::vector<std::string>> monitors;  // xrandr --setmonitor's arguments
    WindowManager wm;
    Rect box;  // Size 0 at 120 DPI: one cell, centred on the primary (first) monitor
};

void PrintTo(const MonitorLayout& c, std::ostream* os) { *os << c.name; }

class SaverOnMonitors : public ::testing::TestWithParam<MonitorLayout> {};

// The window on the first monitor with the box in its middle, and black on every other pixel
// of the screen: the other monitor, and whatever no monitor shows.
TEST_P(SaverOnMonitors, CoversEveryMonitorAndTheScreenAroundThem) {
    const MonitorLayout& c = GetParam();
    Machine m(Program::Linux, c.width, c.height, 120);
    m.x().paint_desktop(kDesktopColour);
    for (const std::vector<std::string>& monitor : c.monitors) {
        std::vector<std::string> argv{"xrandr", "--setmonitor"};
        argv.insert(argv.end(), monitor.begin(), monitor.end());
        ASSERT_EQ(run(argv, m.x().env()).exit_code, 0);
    }
    const Desktop desktop(m.x(), m.scratch() / "session", c.wm, CompositingManager::NoCompositor);
    m.write_settings(kSize0);
    const ExpectedFrames frames(FrameView{c.box});
    Process saver = m.start("/s");
    EXPECT_GE(m.wait_for_cell(frames, m.start_timeout()), 0)
        << pixels_of_colour(m.x().screenshot(), kDesktopColour) << " pixels of the desktop show;"
        << stacking(m.x());
    ends_on_a_key(m, saver);
}

const MonitorLayout kLayouts[] = {
    {"two_monitors_under_openbox",
     1920,
     1080,
     {{"left", "960/254x1080/286+0+0", "screen"}, {"right", "960/254x1080/286+960+0", "none"}},
     WindowManager::Openbox,
     {360, 450, 240, 180}},
    {"a_monitor_narrower_than_the_screen", 1280, 480, {{"narrow", "640/169x480/127+0+0", "screen"}},
     WindowManager::NoManager, {200, 150, 240, 180}},
    {"a_monitor_in_the_middle_of_the_screen", 1280, 480, {{"middle", "640/169x480/127+320+0", "screen"}},
     WindowManager::NoManager, {520, 150, 240, 180}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, SaverOnMonitors, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<MonitorLayout>& info) { return info.param.name; });

class SaverOnScreenDepth : public ::testing::TestWithParam<int> {};

// Size 5 on 800 by 600 at 120 DPI: the box 520 by 390 at (140, 105), every pixel of it the
// nearest the screen has to the sheet's colour, and the frames going on.
TEST_P(SaverOnScreenDepth, ShowsTheTunnelInTheScreensOwnPixels) {
    Machine m(Program::Linux, 800, 600, 120, {}, GetParam());
    m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= 5\nMusic= 0\n");
    const ExpectedFrames frames(FrameView{.box = {140, 105, 520, 390}, .screen = m.x().pixel_masks()});
    Process saver = m.start("/s");
    const int first = m.wait_for_cell(frames, m.start_timeout());
    ASSERT_GE(first, 0);
    EXPECT_GE(m.wait_for_cell(frames, 20s, first), 0) << "the frames stopped at cell " << first;
    ends_on_a_key(m, saver);
}

INSTANTIATE_TEST_SUITE_P(Depths, SaverOnScreenDepth, ::testing::Values(15, 16, 24, 30),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_bits";
                         });

}  // namespace
}  // namespace tunnix::e2e
