// The program as an XScreenSaver module: under the real daemon (xscreensaver 6), run as an
// unprivileged user since the daemon will not run modules as root, on one monitor and on two;
// and as a preview in a small window of our own, drawn into, followed, and left when it goes.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "frame_match.h"
#include "saver/frame_sheet.h"
#include "session.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same file the program carries inside itself; the sheet is a view into these bytes.
const std::vector<uint8_t>& sheet_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(TUNNIX_FRAME_SHEET_FILE, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

const FrameSheet& sheet() {
    static const FrameSheet loaded = [] {
        const std::vector<uint8_t>& bytes = sheet_bytes();
        std::string error;
        auto s = FrameSheet::load(bytes, &error);
        if (!s) throw std::runtime_error(error);
        return *s;
    }();
    return loaded;
}

// The cell of the sheet that `box` of the shot shows, stretched to the box's size, with every
// other pixel of `area` black; -1 when it shows anything else.
int frame_in(const Image& shot, const Rect& area, const Rect& box) {
    if (shot.width == 0) return -1;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (!box.contains(x, y) && shot.at(x, y) != 0) return -1;
    return tunnix::testing::matching_cell(sheet(), {box.width, box.height}, box.width, box.height, 0, 0,
                                          [&](int x, int y) { return shot.at(box.x + x, box.y + y); });
}

// Polls `ready` until it holds or the timeout passes.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (ready()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// True when `holds` holds at every check throughout the period.
bool holds_throughout(const std::function<bool()>& holds, std::chrono::milliseconds period) {
    const auto end = Clock::now() + period;
    do {
        if (!holds()) return false;
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < end);
    return holds();
}

// A process that has ended, reaped or not (a zombie still has its /proc entry).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z' && text[paren + 2] != 'X';
}

// The running processes whose program is `exe`.
std::set<pid_t> processes_of(const fs::path& exe) {
    std::set<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        std::error_code link_ec;
        if (fs::read_symlink(entry.path() / "exe", link_ec) == exe && alive(pid)) found.insert(pid);
    }
    return found;
}

std::string environment_value(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    return {};
}

// The daemon and everything it needs, owned by the user it runs as.
class Daemon {
public:
    Daemon(Session& s, const std::string& settings, bool with_sound) : s_(s), home_(s.scratch() / "xss") {
        if (::geteuid() == 0) uid_ = gid_ = 65534;  // nobody, nogroup
        fs::create_directories(home_ / "bin");
        fs::create_directories(home_ / "config" / "tunnix");
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The build tree may not be readable by that user: the program goes into its home.
        fs::copy_file(TUNNIX_BINARY, program(), fs::copy_options::overwrite_existing);
        fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        std::ofstream(home_ / "config" / "tunnix" / "control.ini", std::ios::binary) << settings;
        fs::copy_file(TUNNIX_TUNE_FILE, home_ / "config" / "tunnix" / "kelvaro.mid");
        std::ofstream(home_ / ".xscreensaver") << "mode: one\nselected: 0\nsplash: False\nlock: False\n"
                                                  "fade: False\nunfade: False\ntimeout: 0:30:00\n"
                                                  "programs: "
                                               << program().string() << " --root\n";
        if (uid_ != uid_t(-1)) {
            for (const auto& entry : fs::recursive_directory_iterator(home_))
                if (::lchown(entry.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
            if (::chown(home_.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
        }
        if (with_sound) start_sound_server();
        StartOptions options;
        options.uid = uid_;
        options.gid = gid_;
        daemon_ = Process({"xscreensaver", "-no-splash"}, env(), options);
        // Ready once it answers.
        ready_ = wait_until([&] { return command("-time"); }, 20s);
    }

    ~Daemon() {
        command("-exit");
        if (!daemon_.wait_for_exit(5s)) daemon_.kill_and_reap();
        for (pid_t pid : modules()) ::kill(pid, SIGKILL);
        if (sound_.running()) {
            sound_.signal(SIGTERM);
            if (!sound_.wait_for_exit(5s)) sound_.kill_and_reap();
        }
    }

    bool ready() const { return ready_; }
    fs::path program() const { return home_ / "bin" / "tunnix"; }
    std::set<pid_t> modules() const { return processes_of(program()); }

    // xscreensaver-command as the daemon's user.
    bool command(const std::string& what) const {
        const RunResult r = run(as_user({"xscreensaver-command", what}), env(), 10s);
        return r.finished && r.exit_code == 0;
    }

    // How many streams each process plays into the sound server.
    std::map<pid_t, int> streams() const {
        std::map<pid_t, int> count;
        const RunResult r = run(as_user({"pactl", "list", "sink-inputs"}), env(), 10s);
        static const std::regex pid_line(R"re(application\.process\.id = "(\d+)")re");
        for (std::sregex_iterator it(r.output.begin(), r.output.end(), pid_line), end; it != end; ++it)
            ++count[pid_t(std::stol((*it)[1]))];
        return count;
    }

private:
    Env env() const {
        return {"HOME=" + home_.string(), "DISPLAY=" + s_.x().display(), "PATH=/usr/bin:/bin",
                "XDG_RUNTIME_DIR=" + (home_ / "run").string(), "XDG_CONFIG_HOME=" + (home_ / "config").string()};
    }
    std::vector<std::string> as_user(std::vector<std::string> argv) const {
        if (uid_ == uid_t(-1)) return argv;
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                   "--clear-groups"});
        return argv;
    }
    void start_sound_server() {
        StartOptions options;
        options.uid = uid_;
        options.gid = gid_;
        sound_ = Process({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                          "--load=module-null-sink sink_name=tunnix", "--load=module-native-protocol-unix"},
                         env(), options);
        sound_ready_ = wait_until([&] { return run(as_user({"pactl", "info"}), env(), 10s).exit_code == 0; }, 20s);
    }

public:
    bool sound_ready() const { return sound_ready_; }

private:
    Session& s_;
    fs::path home_;
    uid_t uid_ = uid_t(-1);
    gid_t gid_ = gid_t(-1);
    Process sound_;
    Process daemon_;
    bool ready_ = false;
    bool sound_ready_ = false;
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
    Session s(800, 600, 96);
    Daemon daemon(s, settings_text(5, 0), false);
    ASSERT_TRUE(daemon.ready()) << "xscreensaver did not start";
    ASSERT_TRUE(daemon.command("-activate"));

    std::set<pid_t> modules;
    ASSERT_TRUE(wait_until([&] { return (modules = daemon.modules()).size() == 1; }, 20s)) << "one module runs";
    const Rect screen{0, 0, 800, 600};
    const Rect box{140, 105, 520, 390};  // Size 5 on 800 pixels
    Image shot;
    ASSERT_TRUE(wait_until([&] { return frame_in(shot = s.x().screenshot(s.scratch()), screen, box) >= 0; }, 20s))
        << "the tunnel, at the settings file's size, black around it";

    // In the daemon's own window: ours is its child and covers it.
    const pid_t module = *modules.begin();
    const unsigned long owner = std::stoul(environment_value(module, "XSCREENSAVER_WINDOW"), nullptr, 0);
    ASSERT_NE(owner, 0u);
    Display* x = XOpenDisplay(s.x().display().c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(children_of(x, owner), (std::vector<Rect>{{0, 0, 800, 600}}));
    XCloseDisplay(x);

    EXPECT_TRUE(holds_throughout([&] { return alive(module); }, 3s)) << "it never ends by itself";
    const int first = frame_in(s.x().screenshot(s.scratch()), screen, box);
    EXPECT_TRUE(wait_until([&] {
        const int now = frame_in(s.x().screenshot(s.scratch()), screen, box);
        return now >= 0 && now != first;
    }, 10s)) << "the picture moves on";

    ASSERT_TRUE(daemon.command("-deactivate"));
    const auto asked = Clock::now();
    EXPECT_TRUE(wait_until([&] { return !alive(module); }, 5s));
    EXPECT_LE(Clock::now() - asked, 1500ms) << "ended within 1.5 s of the deactivation";
}

TEST(XScreenSaverModule, TwoMonitorsTwoCopiesOneTune) {
    Session s(1280, 480, 96);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "left", "640/169x480/127+0+0", "screen"}, s.x().env()).exit_code, 0);
    ASSERT_EQ(run({"xrandr", "--setmonitor", "right", "640/169x480/127+640+0", "none"}, s.x().env()).exit_code, 0);
    Daemon daemon(s, settings_text(5, 1), true);
    ASSERT_TRUE(daemon.ready()) << "xscreensaver did not start";
    ASSERT_TRUE(daemon.sound_ready()) << "PulseAudio did not start";
    ASSERT_TRUE(daemon.command("-activate"));

    std::set<pid_t> modules;
    ASSERT_TRUE(wait_until([&] { return (modules = daemon.modules()).size() == 2; }, 20s)) << "one copy per monitor";
    // Size 5 on a 640-pixel monitor: 440 by 330, centred on each.
    const Rect left{0, 0, 640, 480}, right{640, 0, 640, 480};
    const Rect left_box{100, 75, 440, 330}, right_box{740, 75, 440, 330};
    Image shot;
    ASSERT_TRUE(wait_until([&] {
        shot = s.x().screenshot(s.scratch());
        return frame_in(shot, left, left_box) >= 0 && frame_in(shot, right, right_box) >= 0;
    }, 20s)) << "each monitor shows the tunnel";
    fs::create_directories(TUNNIX_SCREENSHOT_DIR);
    s.x().save_png(fs::path(TUNNIX_SCREENSHOT_DIR) / "linux-module-two-monitors.png", {0, 0, 1280, 480});

    // The tune: one stream, from one of the two copies, and it stays one.
    std::map<pid_t, int> streams;
    ASSERT_TRUE(wait_until([&] { return !(streams = daemon.streams()).empty(); }, 30s)) << "the tune plays";
    auto played_once = [&] {
        const std::map<pid_t, int> now = daemon.streams();
        return now.size() == 1 && now.begin()->second == 1 && modules.count(now.begin()->first) == 1;
    };
    EXPECT_TRUE(played_once()) << "streams from " << streams.size() << " processes";
    EXPECT_TRUE(holds_throughout(played_once, 3s)) << "the other copy stays silent";
    for (pid_t pid : modules) EXPECT_TRUE(alive(pid));

    ASSERT_TRUE(daemon.command("-deactivate"));
    const auto asked = Clock::now();
    EXPECT_TRUE(wait_until([&] { return daemon.modules().empty(); }, 5s));
    EXPECT_LE(Clock::now() - asked, 1500ms) << "both ended within 1.5 s of the deactivation";
    // The sound server drops a stream when it sees its client gone.
    EXPECT_TRUE(wait_until([&] { return daemon.streams().empty(); }, 5s)) << "the music stopped";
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
    Session s(640, 480, 96);
    s.write_settings(settings_text(0, 0));
    const Rect area{100, 80, 320, 240};
    OwnWindow window(s.x().display(), area);
    const Image before = s.x().screenshot(s.scratch());
    ASSERT_EQ(before.at(area.x, area.y), 0xFFFFFFu);
    // --size 5 wins over the file's 0; switches it does not know are passed over.
    Process module = s.start("--window-id " + window.id() + " --fps --size 5 -geometry 10x10");

    // Size 5 in 320 by 240: 280 by 210, centred in the window.
    const Rect box{120, 95, 280, 210};
    Image shot;
    ASSERT_TRUE(wait_until([&] { return frame_in(shot = s.x().screenshot(s.scratch()), area, box) >= 0; }, 20s))
        << "the tunnel, inside the window";
    EXPECT_TRUE(same_outside(before, shot, area)) << "nothing drawn outside the window";

    // Resized to 480 by 360: 360 by 270.
    window.resize(480, 360);
    const Rect bigger{100, 80, 480, 360};
    const Rect bigger_box{160, 125, 360, 270};
    EXPECT_TRUE(wait_until([&] { return frame_in(shot = s.x().screenshot(s.scratch()), bigger, bigger_box) >= 0; }, 20s))
        << "the layout follows the window's size";

    // No input ends it: the pointer over it, a click, a key.
    ASSERT_TRUE(s.x().xdotool({"mousemove", "300", "200"}));
    ASSERT_TRUE(s.x().xdotool({"mousemove", "320", "220", "click", "1"}));
    ASSERT_TRUE(s.x().xdotool({"key", "space"}));
    EXPECT_TRUE(module.stays_running(1s));

    module.signal(SIGTERM);
    EXPECT_TRUE(module.wait_for_exit(1500ms));
    EXPECT_EQ(module.exit_code(), 0);
}

TEST(ModulePreview, EndsQuietlyWhenItsWindowGoes) {
    Session s(640, 480, 96);
    s.write_settings(settings_text(0, 0));
    const Rect area{100, 80, 320, 240};
    OwnWindow window(s.x().display(), area);
    Process module = s.start("--window-id " + window.id());
    ASSERT_TRUE(wait_until([&] { return frame_in(s.x().screenshot(s.scratch()), area, {140, 110, 240, 180}) >= 0; },
                           20s));
    window.destroy();
    EXPECT_TRUE(module.wait_for_exit(5s));
    EXPECT_EQ(module.exit_code(), 0);
}

TEST(ModulePreview, AMissingOrBadWindowEndsAtOnce) {
    Session s(640, 480, 96);
    for (const char* arguments : {"--window-id", "--window-id nonsense", "--window-id 0x7ffffff", "/s --window-id 0"}) {
        Process module = s.start(arguments);
        EXPECT_TRUE(module.wait_for_exit(10s)) << arguments;
        EXPECT_EQ(module.exit_code(), 0) << arguments;
    }
}

}  // namespace
}  // namespace tunnix::e2e
