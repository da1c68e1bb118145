// The program as an XScreenSaver module: under the real daemon (xscreensaver 6), run as an
// unprivileged user since the daemon will not run modules as root, on one monitor and on two;
// and as a preview in a small window of our own, drawn into, followed, and left when it goes.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine.h"
#include "xscreensaver.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

TEST(XScreenSaverModule, DrawsInTheDaemonsWindowUntilDeactivated) {
    Machine m(Program::Linux, 800, 600, 96);
    XScreenSaverDaemon daemon(m, module_settings(5, 0), false);
    check_draws_in_the_daemons_window_until_deactivated(m, daemon);
}

TEST(XScreenSaverModule, TwoMonitorsTwoCopiesOneTune) {
    Machine m(Program::Linux, 1280, 480, 96);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "left", "640/169x480/127+0+0", "screen"}, m.x().env()).exit_code, 0);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "640/169x480/127+640+0", "none"}, m.x().env()).exit_code, 0);
    XScreenSaverDaemon daemon(m, module_settings(5, 1), true);
    ASSERT_TRUE(daemon.ready()) << "xscreensaver did not start";
    ASSERT_TRUE(daemon.sound_ready()) << "PulseAudio did not start";
    ASSERT_TRUE(daemon.command("-activate"));

    std::set<pid_t> modules;
    ASSERT_TRUE(wait_until([&] { return (modules = daemon.modules()).size() == 2; }, 20s, 20ms))
        << "one copy per monitor";
    // Size 5 on a 640-pixel monitor: 440 by 330, centred on each, black around it on its monitor.
    const ExpectedFrames left(FrameView{.box = {100, 75, 440, 330}, .area = {0, 0, 640, 480}});
    const ExpectedFrames right(FrameView{.box = {740, 75, 440, 330}, .area = {640, 0, 640, 480}});
    ASSERT_TRUE(wait_until([&] {
        const Image shot = m.x().screenshot();
        return left.match(shot) >= 0 && right.match(shot) >= 0;
    }, 20s)) << "each monitor shows the tunnel";
    fs::create_directories(TUNNIX_SCREENSHOT_DIR);
    m.x().save_png(fs::path(TUNNIX_SCREENSHOT_DIR) / "linux-module-two-monitors.png", {0, 0, 1280, 480});

    // The tune: one stream, from one of the two copies, and it stays one.
    std::optional<std::map<pid_t, int>> streams;
    ASSERT_TRUE(wait_until([&] { return (streams = daemon.streams()) && !streams->empty(); }, 30s, 100ms))
        << "the tune plays";
    auto played_once = [&] {
        const std::optional<std::map<pid_t, int>> now = daemon.streams();
        return now && now->size() == 1 && now->begin()->second == 1 && modules.count(now->begin()->first) == 1;
    };
    EXPECT_TRUE(played_once()) << "streams from " << streams->size() << " processes";
    EXPECT_TRUE(holds_throughout(played_once, 3s, 100ms)) << "the other copy stays silent";
    for (pid_t pid : modules) EXPECT_TRUE(process_alive(pid));

    // Both copies must end; how fast is bench/module_exit.sh's to measure.
    ASSERT_TRUE(daemon.command("-deactivate"));
    EXPECT_TRUE(wait_until([&] { return daemon.modules().empty(); }, m.end_timeout())) << "both copies end on deactivation";
    // The sound server drops a stream when it sees its client gone.
    EXPECT_TRUE(wait_until([&] {
        const std::optional<std::map<pid_t, int>> now = daemon.streams();
        return now && now->empty();
    }, m.end_timeout(), 50ms)) << "the music stopped";
}

// A window of our own, as a settings dialog's preview would be: white, so that any pixel the
// module drew outside its box's black would show.
class OwnWindow {
public:
    OwnWindow(const std::string& display, const Rect& r) : x_(XOpenDisplay(display.c_str())) {
        if (!x_) throw std::runtime_error("cannot open " + display);
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), r.x, r.y, unsigned(r.width), unsigned(r.height), 0, 0,
                                      0xFFFFFF);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        XChangeWindowAttributes(x_, window_, CWOverrideRedirect, &a);
        XMapWindow(x_, window_);
        XSync(x_, False);
    }
    ~OwnWindow() {
        if (window_) XDestroyWindow(x_, window_);
        XCloseDisplay(x_);
    }
    std::string id() const {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", window_);
        return text;
    }
    void resize(int width, int height) {
        XResizeWindow(x_, window_, unsigned(width), unsigned(height));
        XSync(x_, False);
    }
    void destroy() {
        XDestroyWindow(x_, window_);
        XSync(x_, False);
        window_ = 0;
    }

private:
    Display* x_;
    ::Window window_ = 0;
};

// Every pixel outside `area` as it was before.
bool same_outside(const Image& before, const Image& now, const Rect& area) {
    if (before.width != now.width || before.height != now.height) return false;
    for (int y = 0; y < now.height; ++y)
        for (int x = 0; x < now.width; ++x)
            if (!area.contains(x, y) && before.at(x, y) != now.at(x, y)) return false;
    return true;
}

TEST(ModulePreview, DrawsASmallTunnelInsideTheWindowOnlyAndFollowsItsSize) {
    Machine m(Program::Linux, 640, 480, 96);
    m.write_settings(module_settings(0, 0));
    const Rect area{100, 80, 320, 240};
    OwnWindow window(m.x().display(), area);
    const Image before = m.x().screenshot();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.at(area.x, area.y), 0xFFFFFFu);
    // --size 5 wins over the file's 0; switches it does not know are passed over.
    Process module = m.start("--window-id " + window.id() + " --fps --size 5 -geometry 10x10");

    // Size 5 in 320 by 240: 280 by 210, centred in the window.
    const ExpectedFrames frames(FrameView{.box = {120, 95, 280, 210}, .area = area});
    ASSERT_GE(m.wait_for_cell(frames, 20s), 0) << "the tunnel, inside the window";
    EXPECT_TRUE(same_outside(before, m.last_shot(), area)) << "nothing drawn outside the window";

    // Resized to 480 by 360: 360 by 270.
    window.resize(480, 360);
    const ExpectedFrames bigger(FrameView{.box = {160, 125, 360, 270}, .area = {100, 80, 480, 360}});
    EXPECT_GE(m.wait_for_cell(bigger, 20s), 0) << "the layout follows the window's size";

    // No input ends it: the pointer over it, a click, a key.
    ASSERT_TRUE(m.x().xdotool({"mousemove", "300", "200"}));
    ASSERT_TRUE(m.x().xdotool({"mousemove", "320", "220", "click", "1"}));
    ASSERT_TRUE(m.x().xdotool({"key", "space"}));
    EXPECT_TRUE(module.stays_running(1s));

    module.signal(SIGTERM);
    EXPECT_TRUE(module.wait_for_exit(m.end_timeout()));
    // Ended by the signal, as the daemon that sends it expects: an exit of its own reads to
    // the daemon as an abnormal end.
    EXPECT_EQ(module.end_signal(), SIGTERM);
}

TEST(ModulePreview, EndsQuietlyWhenItsWindowGoes) {
    Machine m(Program::Linux, 640, 480, 96);
    m.write_settings(module_settings(0, 0));
    const Rect area{100, 80, 320, 240};
    OwnWindow window(m.x().display(), area);
    Process module = m.start("--window-id " + window.id());
    const ExpectedFrames frames(FrameView{.box = {140, 110, 240, 180}, .area = area});
    ASSERT_GE(m.wait_for_cell(frames, 20s), 0);
    window.destroy();
    EXPECT_TRUE(module.wait_for_exit(5s));
    EXPECT_EQ(module.exit_code(), 0);
}

TEST(ModulePreview, AMissingOrBadWindowEndsAtOnce) {
    Machine m(Program::Linux, 640, 480, 96);
    for (const char* arguments : {"--window-id", "--window-id nonsense", "--window-id 0x7ffffff", "/s --window-id 0"}) {
        Process module = m.start(arguments);
        EXPECT_TRUE(module.wait_for_exit(10s)) << arguments;
        EXPECT_EQ(module.exit_code(), 0) << arguments;
    }
}

}  // namespace
}  // namespace tunnix::e2e
