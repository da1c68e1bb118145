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
#include "sound.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

// The daemon and everything it needs, owned by the user it runs as.
class Daemon {
public:
    Daemon(Machine& m, const std::string& settings, bool with_sound) : m_(m), home_(m.scratch() / "xss") {
        if (::geteuid() == 0) {
            as_.uid = 65534;  // nobody
            as_.gid = 65534;  // nogroup
        }
        fs::create_directories(home_ / "bin");
        fs::create_directories(home_ / "config" / "tunnix");
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The build tree may not be readable by that user: the program goes into its home.
        fs::copy_file(TUNNIX_BINARY, program(), fs::copy_options::overwrite_existing);
        fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        write_file(home_ / "config" / "tunnix" / "control.ini", settings);
        fs::copy_file(TUNNIX_TUNE_FILE, home_ / "config" / "tunnix" / "kelvaro.mid");
        write_file(home_ / ".xscreensaver", "mode: one\nselected: 0\nsplash: False\nlock: False\n"
                                            "fade: False\nunfade: False\ntimeout: 0:30:00\n"
                                            "programs: " + program().string() + " --root\n");
        if (as_.uid != uid_t(-1)) {
            for (const auto& entry : fs::recursive_directory_iterator(home_))
                if (::lchown(entry.path().c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
            if (::chown(home_.c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
        }
        if (with_sound) sound_.emplace(env(), as_);
        StartOptions options = as_;
        options.log = (m_.scratch() / "xscreensaver.log").string();
        daemon_ = Process({"xscreensaver", "-no-splash"}, env(), options);
        // Ready once it answers.
        ready_ = wait_until([&] { return command("-time"); }, 20s, 100ms);
    }

    ~Daemon() {
        command("-exit");
        if (!daemon_.wait_for_exit(5s)) daemon_.kill_and_reap();
        for (pid_t pid : modules()) ::kill(pid, SIGKILL);
    }

    bool ready() const { return ready_; }
    bool sound_ready() const { return sound_ && sound_->ready(); }
    fs::path program() const { return home_ / "bin" / "tunnix"; }
    std::set<pid_t> modules() const { return processes_of(program()); }

    // xscreensaver-command as the daemon's user.
    bool command(const std::string& what) const {
        const RunResult r = run({"xscreensaver-command", what}, env(), 10s, as_);
        return r.finished && r.exit_code == 0;
    }

    // How many streams each process plays into the sound server; nothing when it did not answer.
    std::optional<std::map<pid_t, int>> streams() const {
        if (!sound_) return std::nullopt;
        return sound_->streams();
    }

private:
    Env env() const {
        return {"HOME=" + home_.string(), "DISPLAY=" + m_.x().display(), "PATH=/usr/bin:/bin",
                "XDG_RUNTIME_DIR=" + (home_ / "run").string(), "XDG_CONFIG_HOME=" + (home_ / "config").string()};
    }

    Machine& m_;
    fs::path home_;
    StartOptions as_;
    // Declared before the daemon: it goes after the daemon and its modules.
    std::optional<SoundServer> sound_;
    Process daemon_;
    bool ready_ = false;
};

std::string settings_text(int size, int music) {
    return "[Screen Saver.Tunnix]\nSpeed= 1\nSize= " + std::to_string(size) + "\nMusic= " + std::to_string(music) +
           "\n";
}

// The child windows of `window`, with their sizes.
std::vector<Rect> children_of(Display* x, ::Window window) {
    std::vector<Rect> found;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
            found.push_back({a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
    return found;
}

TEST(XScreenSaverModule, DrawsInTheDaemonsWindowUntilDeactivated) {
    Machine m(Program::Linux, 800, 600, 96);
    Daemon daemon(m, settings_text(5, 0), false);
    ASSERT_TRUE(daemon.ready()) << "xscreensaver did not start";
    ASSERT_TRUE(daemon.command("-activate"));

    std::set<pid_t> modules;
    ASSERT_TRUE(wait_until([&] { return (modules = daemon.modules()).size() == 1; }, 20s, 20ms)) << "one module runs";
    // Size 5 on 800 pixels, black around it on the whole screen.
    const ExpectedFrames frames(FrameView{.box = {140, 105, 520, 390}});
    ASSERT_GE(m.wait_for_cell(frames, 20s), 0) << "the tunnel, at the settings file's size, black around it";

    // In the daemon's own window: ours is its child and covers it.
    const pid_t module = *modules.begin();
    const unsigned long owner = std::stoul(environment_of(module, "XSCREENSAVER_WINDOW"), nullptr, 0);
    ASSERT_NE(owner, 0u);
    Display* x = XOpenDisplay(m.x().display().c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(children_of(x, owner), (std::vector<Rect>{{0, 0, 800, 600}}));
    XCloseDisplay(x);

    EXPECT_TRUE(holds_throughout([&] { return process_alive(module); }, 3s, 50ms)) << "it never ends by itself";
    const int first = frames.match(m.x().screenshot());
    EXPECT_GE(m.wait_for_cell(frames, 10s, first), 0) << "the picture moves on";

    ASSERT_TRUE(daemon.command("-deactivate"));
    const auto asked = Clock::now();
    EXPECT_TRUE(wait_until([&] { return !process_alive(module); }, 5s));
    EXPECT_LE(Clock::now() - asked, 1500ms) << "ended within 1.5 s of the deactivation";
}

TEST(XScreenSaverModule, TwoMonitorsTwoCopiesOneTune) {
    Machine m(Program::Linux, 1280, 480, 96);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "left", "640/169x480/127+0+0", "screen"}, m.x().env()).exit_code, 0);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "640/169x480/127+640+0", "none"}, m.x().env()).exit_code, 0);
    Daemon daemon(m, settings_text(5, 1), true);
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

    // How fast one copy ends is the one-monitor case's check; here both copies must end.
    ASSERT_TRUE(daemon.command("-deactivate"));
    EXPECT_TRUE(wait_until([&] { return daemon.modules().empty(); }, 5s)) << "both copies end on deactivation";
    // The sound server drops a stream when it sees its client gone.
    EXPECT_TRUE(wait_until([&] {
        const std::optional<std::map<pid_t, int>> now = daemon.streams();
        return now && now->empty();
    }, 5s, 50ms)) << "the music stopped";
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
    m.write_settings(settings_text(0, 0));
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
    EXPECT_TRUE(module.wait_for_exit(1500ms));
    EXPECT_EQ(module.exit_code(), 0);
}

TEST(ModulePreview, EndsQuietlyWhenItsWindowGoes) {
    Machine m(Program::Linux, 640, 480, 96);
    m.write_settings(settings_text(0, 0));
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
