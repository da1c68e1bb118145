/*
 * Brings up a Wayland compositor for a test (sway, weston, GNOME Shell or KWin) in a private
 * folder that has its own runtime, config and home folders. When the test is root, the compositor
 * and its tools run as an unprivileged user. The constructors prepare the folder with make_home,
 * then start or start_desktop launch the compositor. They wait until its socket answers and, for
 * the desktops, until a private session bus and the shell's bus name answer too; a holder process
 * then keeps a virtual keyboard and pointer present. A step that does not come up records its
 * reason and the log's tail in failed_ and returns; only folder and pipe setup throw. Every later
 * tool, saver start and screenshot runs with env() and the same user, so that it reaches this
 * compositor, and screenshots come back as PPM decoded into an Image.
 */
#include "wayland_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace tunnix::e2e {

namespace fs = std::filesystem;

namespace {

// The PPM grim writes ("P6 width height 255", then RGB).
Image from_ppm(const std::string& bytes) {
    // Any malformed or short input returns this default Image, which callers test with empty().
    Image image;
    size_t at = 0;
    // Reads one header number: it skips whitespace and '#' comments up to the end of their line,
    // then takes the decimal digits. A field with no digits reads as 0, which the check below
    // rejects.
    auto field = [&]() -> long {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        long value = 0;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) value = value * 10 + (bytes[at++] - '0');
        return value;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return image;
    at = 2;
    const long width = field(), height = field(), max = field();
    // For example, in "P6 2 1 255\n" the fields stop at the '\n', and this step moves past it to
    // the first pixel byte.
    ++at;  // the one blank after the header
    // The pixel data must hold three bytes per pixel: a 2x1 image needs 6 bytes after the header.
    // Extra bytes are ignored.
    if (width <= 0 || height <= 0 || max != 255 || bytes.size() - at < size_t(width * height * 3)) return image;
    image.width = int(width);
    image.height = int(height);
    image.pixels.resize(size_t(width * height));
    const auto* rgb = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // Packs each pixel as 0xRRGGBB: the bytes 0x10, 0x20, 0x30 become 0x102030.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return image;
}

// The evdev codes of the keys the desktops' cases press (GNOME's and KWin's remote input take
// codes, not names).
struct KeyCode {
    const char* name;
    int code;
};
// key() looks names up here for GNOME and KWin; a name missing from the table makes it throw.
constexpr KeyCode kKeyCodes[] = {{"space", 57}, {"a", 30}, {"Escape", 1}, {"Return", 28}, {"Tab", 15},
                                 {"Shift_L", 42}};

// Counts the lines of text that begin with start, and a last line without a newline counts too.
// For example, "done 1\nheld\ndone 2" with "done " gives 2.
int lines_starting(const std::string& text, const std::string& start) {
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, start.size(), start) == 0) ++n;
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return n;
}

// Looks for an executable file of that name in each PATH folder. An unset PATH falls back to
// /usr/bin and /bin, and empty entries are skipped rather than taken as the current folder.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

// This name also forms the session's socket name, "tunnix-" plus it.
const char* name_of(Compositor c) {
    switch (c) {
        case Compositor::Sway: return "sway";
        case Compositor::Weston: return "weston";
        case Compositor::Gnome: return "gnome";
        case Compositor::Kwin: return "kwin";
    }
    return "?";
}

// Gives the first reason the compositor cannot run, or nothing when it can. The desktops also need
// dbus-daemon for their private session bus, and KWin needs its input tool built in.
std::optional<std::string> cannot_run(Compositor c) {
    const auto missing = [](const std::string& program, const std::string& package) -> std::optional<std::string> {
        if (on_path(program)) return std::nullopt;
        return program + " is not installed (Debian's " + package + ")";
    };
    switch (c) {
        case Compositor::Sway: return missing("sway", "sway");
        case Compositor::Weston: return missing("weston", "weston");
        case Compositor::Gnome:
            if (auto why = missing("gnome-shell", "gnome-shell")) return why;
            return missing("dbus-daemon", "dbus-daemon");
        case Compositor::Kwin:
            if (auto why = missing("kwin_wayland", "kwin-wayland")) return why;
            if (std::string(TUNNIX_KWIN_INPUT).empty())
                return std::string("the KWin input tool was not built: Debian's plasma-wayland-protocols was not there");
            return missing("dbus-daemon", "dbus-daemon");
    }
    return std::nullopt;
}

// Zero-based index to sway's one-based headless names: 0 gives "HEADLESS-1".
std::string headless_output(int index) { return "HEADLESS-" + std::to_string(index + 1); }

std::string nested_output(int index) { return "WL-" + std::to_string(index + 1); }

// The config places each output to the right of the one before it. Two outputs of 800x600 and
// 1024x768 give "output HEADLESS-1 mode 800x600 position 0 0" and "output HEADLESS-2 mode 1024x768
// position 800 0". It is written for every compositor, but only sway is given it.
WaylandSession::WaylandSession(Compositor compositor, std::vector<OutputSize> outputs, const std::string& x_display)
    : compositor_(compositor), home_("tunnix-wayland"), outputs_(outputs) {
    // For sway, start() replaces this with the wayland-N name that sway actually takes.
    socket_ = std::string("tunnix-") + name_of(compositor);
    std::string config;
    int x = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        config += "output " + headless_output(int(i)) + " mode " + std::to_string(outputs[i].width) + "x" +
                  std::to_string(outputs[i].height) + " position " + std::to_string(x) + " 0\n";
        x += outputs[i].width;
    }
    make_home(config);
    if (compositor == Compositor::Sway) {
        start({"sway", "-c", (home() / "sway.conf").string()},
              {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
               "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs.size())});
    } else if (compositor == Compositor::Gnome) {
        std::vector<std::string> argv{"gnome-shell", "--headless", "--wayland", "--no-x11", "--wayland-display", socket_};
        for (const OutputSize& o : outputs)
            argv.push_back("--virtual-monitor=" + std::to_string(o.width) + "x" + std::to_string(o.height));
        // The shell asks logind for its session on the system bus wherever systemd's folders
        // are; its own session bus stands in here, where no logind answers, as on a machine
        // without one.
        start_desktop(argv,
                      {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home() / "run" / "bus").string(),
                       "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME"},
                      "org.gnome.Shell.Screenshot",
                      {"/usr/bin/python3", TUNNIX_DESKTOP_BUS, "gnome-hold", (home() / "run" / "input").string()});
        // The overview is closed only once start_desktop has brought the shell and its input
        // holder up.
        if (!failed_) leave_overview();
    } else if (compositor == Compositor::Kwin) {
        // KWin takes a single size for all its outputs, so only the first output's size counts,
        // with 800x600 when none are given and at least one output.
        const OutputSize size = outputs.empty() ? OutputSize{800, 600} : outputs[0];
        // The installed kwin_wayland carries a file capability (cap_sys_resource); where the
        // bounding set lacks it, as in many containers, the kernel refuses to start it at all.
        // A copy, in a folder of root's, is the same program without the capability.
        std::string kwin = "kwin_wayland";
        // When kwin_wayland is missing, no copy is made, and start_desktop records the reason.
        if (!cannot_run(compositor)) {
            programs_ = std::make_unique<TempDir>("tunnix-kwin");
            // The folder gets mode 0755 so that the unprivileged user the session may run as can
            // reach and run the copy.
            fs::permissions(programs_->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
            // The installed program's full path is the first line of `command -v`.
            const RunResult where = run({"sh", "-c", "command -v kwin_wayland"}, base_env(), 10s);
            std::string installed = where.output.substr(0, where.output.find('\n'));
            kwin = (programs_->path() / "kwin_wayland").string();
            fs::copy_file(installed, kwin);
            fs::permissions(kwin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
        }
        start_desktop({kwin, "--virtual", "--socket", socket_, "--width", std::to_string(size.width),
                       "--height", std::to_string(size.height), "--output-count",
                       std::to_string(std::max<size_t>(1, outputs.size())), "--no-lockscreen", "--no-global-shortcuts",
                       "--no-kactivities"},
                      // The test's own tools are no installed program KWin knows: its permission
                      // checks would refuse them the screenshot and fake-input interfaces.
                      {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
                       "QT_QPA_PLATFORM=offscreen", "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=KDE"},
                      "org.kde.KWin", {TUNNIX_KWIN_INPUT, "hold"});
    } else {
        // Weston also takes one size: that of the first output, or 800x600.
        const OutputSize size = outputs.empty() ? OutputSize{800, 600} : outputs[0];
        // Given an X display, weston opens its output as a window there; otherwise it runs
        // headless.
        const bool on_x = !x_display.empty();
        start({"weston", on_x ? "--backend=x11-backend.so" : "--backend=headless-backend.so", "--use-pixman",
               "--socket=" + socket_, "--debug", "--width=" + std::to_string(size.width),
               "--height=" + std::to_string(size.height), "--shell=desktop-shell.so"},
              on_x ? Env{"DISPLAY=" + x_display} : Env{});
    }
}

// A sway nested in the outer session's sway, with one window of the outer per output. outer_ is
// kept for unplug() and output_name(), so the outer session must outlive this one.
WaylandSession::WaylandSession(const WaylandSession& outer, int outputs)
    : compositor_(Compositor::Sway), outer_(&outer), home_("tunnix-wayland") {
    socket_ = "tunnix-sway";
    make_home("");
    // The folder is still made, so home(), log() and the destructor work on a session that never
    // started.
    if (auto why = outer.failed()) {
        failed_ = "the outer compositor is not up: " + *why;
        return;
    }
    // The outer compositor's socket by its full path: the nested one has a runtime folder of its own.
    start({"sway", "-c", (home() / "sway.conf").string()},
          {"WLR_BACKENDS=wayland", "WLR_WL_OUTPUTS=" + std::to_string(outputs), "WLR_RENDERER=pixman",
           "WAYLAND_DISPLAY=" + (outer.home() / "run" / outer.socket()).string()});
}

// Makes the session's folder: run as XDG_RUNTIME_DIR, config/tunnix for the saver's settings, and
// home as HOME. Everything is owned by the session's user when the test is root.
void WaylandSession::make_home(const std::string& sway_config) {
    if (::geteuid() == 0) {
        as_.uid = 65534;  // nobody
        as_.gid = 65534;  // nogroup
    }
    for (const char* dir : {"run", "config/tunnix", "home"}) fs::create_directories(home() / dir);
    // The runtime folder is for its owner alone, mode 0700.
    fs::permissions(home() / "run", fs::perms::owner_all, fs::perm_options::replace);
    // Mode 0711 lets the session's user and others pass through the top folder without listing it.
    fs::permissions(home(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    write_file(home() / "sway.conf", sway_config);
    if (as_.uid != uid_t(-1)) {
        // lchown changes links themselves, not what they point to. The recursive walk leaves out
        // its starting folder, which the next line changes; either failure throws.
        for (const auto& entry : fs::recursive_directory_iterator(home()))
            if (::lchown(entry.path().c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
        if (::chown(home().c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
    }
}

// Launches a compositor that needs no session bus (sway, weston) and waits until it serves.
void WaylandSession::start(std::vector<std::string> argv, const Env& extra) {
    StartOptions options = as_;
    options.log = (home() / "compositor.log").string();
    // sway takes the first free wayland-N of its runtime folder: read back below.
    compositor_process_ = Process(std::move(argv), env(extra), options);
    // Up once its sockets are there and sway answers on its own.
    const bool up = wait_until(
        [&] {
            // A compositor that has exited ends the wait at once; the check after the wait then
            // tells this apart from success.
            if (!compositor_process_.running()) return true;
            if (compositor_ == Compositor::Sway) {
                for (const auto& entry : fs::directory_iterator(home() / "run")) {
                    const std::string name = entry.path().filename().string();
                    // The name must have no '.', so the lock file next to the socket is not taken
                    // for it.
                    if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket_ = name;
                    if (name.rfind("sway-ipc.", 0) == 0) ipc_socket_ = entry.path().string();
                }
                // sway counts as up only when its socket and IPC socket both exist and swaymsg,
                // which reaches it through SWAYSOCK, gets an answer.
                return socket_.rfind("wayland-", 0) == 0 && !ipc_socket_.empty() &&
                       tool({"swaymsg", "-t", "get_version"}, 5s);
            }
            return fs::exists(home() / "run" / socket_);
        },
        30s, 20ms);
    // failed_ keeps the compositor log's last 3000 bytes for the test's message.
    if (!up || !compositor_process_.running()) {
        failed_ = "the compositor did not come up: " + log();
        return;
    }
    if (compositor_ == Compositor::Sway) {
        // A keyboard and a pointer that stay, each a virtual device; up once sway lists both.
        StartOptions quiet = as_;
        // One holder provides the keyboard through wtype and the other the pointer through the
        // test's pointer tool; each device stays while its process lives.
        keyboard_holder_ = Process({"wtype", "-s", "86400000"}, env(), quiet);
        pointer_holder_ = Process({TUNNIX_WL_POINTER, "hold"}, env(), quiet);
        const bool devices = wait_until(
            [&] {
                StartOptions o = as_;
                // With -r, swaymsg prints the raw JSON, where each device's type appears as a
                // quoted string.
                const RunResult r = run({"swaymsg", "-r", "-t", "get_inputs"}, env(), 5s, o);
                return r.finished && r.output.find("\"keyboard\"") != std::string::npos &&
                       r.output.find("\"pointer\"") != std::string::npos;
            },
            20s, 20ms);
        if (!devices) failed_ = "the virtual keyboard and pointer did not appear: " + log();
    }
}

// Starts GNOME Shell or KWin with a private session bus. The order is fixed: the bus first, since
// the compositor joins it; then the compositor; for GNOME, the end of its start; then the input
// holder, since the desktops give remote input only to a running session.
void WaylandSession::start_desktop(std::vector<std::string> argv, const Env& extra, const std::string& bus_name,
                                   std::vector<std::string> holder) {
    if (auto why = cannot_run(compositor_)) {
        failed_ = *why;
        return;
    }
    StartOptions options = as_;
    options.log = (home() / "compositor.log").string();
    // Set before any process starts, so that env() hands this bus to the bus itself, the
    // compositor and every tool.
    bus_address_ = "unix:path=" + (home() / "run" / "bus").string();
    bus_process_ = Process({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address_},
                           env(), options);
    // Asks the bus whether a name has an owner; a bus that does not answer within 5 seconds counts
    // as not owning it.
    const auto owned = [&](const std::string& name) {
        StartOptions o = as_;
        const RunResult r = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                                env(), 5s, o);
        return r.finished && r.output.find("true") != std::string::npos;
    };
    // The bus answers once it reports its own name as owned.
    if (!wait_until([&] { return !bus_process_.running() || owned("org.freedesktop.DBus"); }, 30s, 20ms) ||
        !bus_process_.running()) {
        failed_ = "the session bus did not come up: " + log();
        return;
    }
    compositor_process_ = Process(std::move(argv), env(extra), options);
    // Up once its socket is there and it answers on the bus, which these compositors join
    // last. Each step of a start below waits at most a minute: a start that takes longer has
    // stopped answering, and the desktops' cases start the compositor again.
    const bool up = wait_until(
        [&] {
            if (!compositor_process_.running()) return true;
            return fs::exists(home() / "run" / socket_) && owned(bus_name);
        },
        60s, 100ms);
    if (!up || !compositor_process_.running()) {
        failed_ = "the compositor did not come up: " + log() + compositor_threads();
        return;
    }
    // wait_for_gnome_started records its own failure reason.
    if (compositor_ == Compositor::Gnome && !wait_for_gnome_started()) return;
    // The holder says "held" once its devices are there. GNOME's takes its commands from a
    // pipe of the session's user.
    if (compositor_ == Compositor::Gnome) {
        const fs::path fifo = home() / "run" / "input";
        // The holder, which runs as the session's user, reads commands from this pipe, so the pipe
        // is made for that user only. Failing to make it throws instead of setting failed_.
        if (::mkfifo(fifo.c_str(), 0600) != 0 || (as_.uid != uid_t(-1) && ::chown(fifo.c_str(), as_.uid, as_.gid) != 0))
            throw std::runtime_error("cannot make the input pipe");
    }
    StartOptions quiet = as_;
    quiet.log = (home() / "holder.log").string();
    keyboard_holder_ = Process(holder, env(), quiet);
    const bool held = wait_until(
        [&] {
            // A holder that has exited ends the wait at once, and the check below reports it with
            // its log.
            if (!keyboard_holder_.running()) return true;
            return read_file(home() / "holder.log").value_or("").find("held") != std::string::npos;
        },
        60s, 20ms);
    if (!held || !keyboard_holder_.running()) {
        failed_ = "the virtual keyboard and pointer did not appear: " +
                  read_file(home() / "holder.log").value_or("") + log();
        *failed_ += compositor_threads();
    }
}

// Where a compositor that stopped answering is: its threads' stacks, when gdb is there.
std::string WaylandSession::compositor_threads() {
    if (!compositor_process_.running() || !on_path("gdb")) return {};
    const RunResult r = run(
        {"gdb", "-p", std::to_string(compositor_process_.pid()), "-batch", "-ex", "thread apply all bt 12"},
        base_env(), 60s);
    return "\n--- the compositor's threads\n" + r.output;
}

// Reads the shell's OverviewActive property over the session bus. It gives nothing when the call
// fails, and true when the reply mentions "true".
std::optional<bool> WaylandSession::overview_active() const {
    StartOptions o = as_;
    const RunResult r = run({"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                             "/org/gnome/Shell", "--method", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell",
                             "OverviewActive"},
                            env(), 5s, o);
    if (!r.finished || r.exit_code != 0) return std::nullopt;
    return r.output.find("true") != std::string::npos;
}

// GNOME Shell shows its overview once it has finished starting. Its remote input is asked for
// only then, as a remote-desktop client reaches a running session: calls made while the shell
// still starts can stay unanswered.
bool WaylandSession::wait_for_gnome_started() {
    // Comparing with true counts an unanswered call as not yet started, so the wait continues.
    if (wait_until([&] { return !compositor_process_.running() || overview_active() == true; }, 60s, 100ms) &&
        compositor_process_.running())
        return true;
    failed_ = "GNOME Shell did not finish starting (its overview never showed): " + log() + compositor_threads();
    return false;
}

// The desktop a user leaves the overview for, and where the saver starts from, is outside it.
void WaylandSession::leave_overview() {
    // Each poll presses Escape once and then allows the overview 5 seconds to close. A shell that
    // does not answer never compares equal to false, so the polling goes on until the 60 seconds
    // are over.
    const bool left = wait_until(
        [&] {
            if (overview_active() == false) return true;
            key("Escape");
            return wait_until([&] { return overview_active() == false; }, 5s, 50ms);
        },
        60s, 100ms);
    if (!left) failed_ = "GNOME Shell's overview did not close: " + log();
}

// Unplugs the virtual pointer by ending its holder, and reports whether sway stops listing any
// pointer within 20 seconds.
bool WaylandSession::drop_pointer() {
    pointer_holder_.kill_and_reap();
    return wait_until(
        [&] {
            StartOptions o = as_;
            const RunResult r = run({"swaymsg", "-r", "-t", "get_inputs"}, env(), 5s, o);
            return r.finished && r.exit_code == 0 && r.output.find("\"pointer\"") == std::string::npos;
        },
        20s, 20ms);
}

// Holders go first, so that no input device outlives the compositor.
WaylandSession::~WaylandSession() {
    keyboard_holder_.kill_and_reap();
    pointer_holder_.kill_and_reap();
    // The desktops' compositors start helpers, and their buses start services, that leave
    // their parents but stay in their process groups: each group goes whole.
    for (const Process* p : {&compositor_process_, &bus_process_})
        if (p->pid() > 0 && bus_address_.size()) ::kill(-p->pid(), SIGKILL);
    compositor_process_.kill_and_reap();
    bus_process_.kill_and_reap();
}

// The names the compositors give their outputs: sway's are one-based, GNOME's and KWin's
// zero-based, and weston has only "headless", whatever the index.
std::string WaylandSession::output_name(int index) const {
    switch (compositor_) {
        case Compositor::Sway: return outer_ ? nested_output(index) : headless_output(index);
        case Compositor::Weston: return "headless";
        case Compositor::Gnome: return "Meta-" + std::to_string(index);
        case Compositor::Kwin: return "Virtual-" + std::to_string(index);
    }
    return {};
}

// Only the last 3000 bytes of the compositor's log, so that failure messages stay bounded; empty
// when there is no log.
std::string WaylandSession::log() const {
    const std::string all = read_file(home() / "compositor.log").value_or("");
    return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
}

// The session's variables over base_env. SWAYSOCK and the bus address are added only once they are
// known.
Env WaylandSession::env(const Env& extra) const {
    Env e = base_env({"HOME=" + (home() / "home").string(), "XDG_RUNTIME_DIR=" + (home() / "run").string(),
                      "XDG_CONFIG_HOME=" + (home() / "config").string(), "WAYLAND_DISPLAY=" + socket_});
    if (!ipc_socket_.empty()) e.push_back("SWAYSOCK=" + ipc_socket_);
    if (!bus_address_.empty()) e.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    // A variable given again replaces the session's.
    for (const std::string& v : extra) {
        // The name is matched with its '=', so "WAYLAND_DISPLAY=x" in extra removes only the
        // session's WAYLAND_DISPLAY entry and not one whose name merely starts the same way.
        const std::string name = v.substr(0, v.find('=') + 1);
        std::erase_if(e, [&](const std::string& old) { return old.rfind(name, 0) == 0; });
        e.push_back(v);
    }
    return e;
}

// The saver reads this file from XDG_CONFIG_HOME/tunnix. It is given to the session's user, since
// the saver runs as that user.
void WaylandSession::write_settings(const std::string& text) const {
    const fs::path file = home() / "config" / "tunnix" / "control.ini";
    write_file(file, text);
    if (as_.uid != uid_t(-1) && ::chown(file.c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
}

// Starts the saver in the session. arguments is split on whitespace with no quoting, so one
// argument cannot hold a space; TUNNIX_TRACE=1 is added to extra, and the output goes to
// saver.log.
Process WaylandSession::start(const std::string& arguments, const Env& extra) const {
    std::vector<std::string> argv{TUNNIX_BINARY};
    std::istringstream words(arguments);
    for (std::string w; words >> w;) argv.push_back(w);
    StartOptions options = as_;
    options.log = (home() / "saver.log").string();
    Env e = extra;
    e.push_back("TUNNIX_TRACE=1");
    return Process(argv, env(e), options);
}

std::string WaylandSession::saver_log() const { return read_file(home() / "saver.log").value_or(""); }

// Runs a command as the session's user in its environment, with stderr going to tools.log. It is
// true only when the command finished in time with exit code 0.
bool WaylandSession::tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
    StartOptions options = as_;
    options.log = (home() / "tools.log").string();
    const RunResult r = run(argv, env(), timeout, options);
    return r.finished && r.exit_code == 0;
}

// sway and weston take key names through wtype; GNOME and KWin get the evdev code from the table,
// through the holder's pipe or the KWin input tool.
bool WaylandSession::key(const std::string& name) const {
    if (compositor_ != Compositor::Gnome && compositor_ != Compositor::Kwin) return tool({"wtype", "-k", name});
    for (const KeyCode& k : kKeyCodes) {
        if (name != k.name) continue;
        if (compositor_ == Compositor::Gnome) return gnome_input("key " + std::to_string(k.code));
        return tool({TUNNIX_KWIN_INPUT, "key", std::to_string(k.code)});
    }
    throw std::invalid_argument("no key code for " + name);
}

// A command counts as done once the holder's log has one more "done " line than before it was
// written, within 20 seconds.
bool WaylandSession::gnome_input(const std::string& command) const {
    const auto done = [&] { return lines_starting(read_file(home() / "holder.log").value_or(""), "done "); };
    const int before = done();
    {
        // Opening blocks until the holder reads: bounded, as everything here.
        const int fd = ::open((home() / "run" / "input").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const std::string line = command + "\n";
        const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
        ::close(fd);
        // A partial write returns false as well, so the holder never waits for a half-written
        // line.
        if (!written) return false;
    }
    return wait_until([&] { return done() > before; }, 20s, 10ms);
}

// On GNOME and KWin only {"move", x, y} is accepted, and anything else throws. On sway and weston
// the words go as they are to the pointer tool.
bool WaylandSession::pointer(const std::vector<std::string>& command) const {
    if (compositor_ == Compositor::Gnome || compositor_ == Compositor::Kwin) {
        if (command.size() != 3 || command[0] != "move")
            throw std::invalid_argument("the desktops' remote input here only moves the pointer");
        if (compositor_ == Compositor::Gnome) return gnome_input("move " + command[1] + " " + command[2]);
        return tool({TUNNIX_KWIN_INPUT, "move", command[1], command[2]});
    }
    std::vector<std::string> argv{TUNNIX_WL_POINTER};
    argv.insert(argv.end(), command.begin(), command.end());
    return tool(argv);
}

bool WaylandSession::swaymsg(const std::vector<std::string>& command) const {
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), command.begin(), command.end());
    return tool(argv);
}

// Kills the outer compositor's window for that output, which a nested sway takes as the output
// going away. A session that is not nested returns false.
bool WaylandSession::unplug(const std::string& output) const {
    // The wayland backend titles each output's window "wlroots - " and the output's name.
    return outer_ && outer_->swaymsg({"[title=\"wlroots - " + output + "\"]", "kill"});
}

Image WaylandSession::desktop_screenshot(const std::string& output) const {
    StartOptions options = as_;
    options.log = (home() / "tools.log").string();
    const fs::path shots = home() / "shots";
    if (compositor_ == Compositor::Kwin) {
        // The paths are single-quoted for the shell, and the KWin helper's PPM is read back
        // through cat as the command's output.
        const std::string script = "mkdir -p '" + shots.string() + "' && /usr/bin/python3 '" TUNNIX_DESKTOP_BUS
                                   "' kde-shot '" + output + "' '" + (shots / "shot.ppm").string() + "' && cat '" +
                                   (shots / "shot.ppm").string() + "'";
        const RunResult r = run({"sh", "-c", script}, env(), 60s, options);
        if (!r.finished || r.exit_code != 0) return {};
        return from_ppm(r.output);
    }
    // GNOME Shell takes the whole stage: the outputs lie side by side from the left, in order.
    int index = -1, left = 0;
    for (int i = 0; i < int(outputs_.size()); ++i) {
        if (output_name(i) == output) {
            index = i;
            break;
        }
        left += outputs_[size_t(i)].width;
    }
    // A name that matches none of the outputs gives an empty Image.
    if (index < 0) return {};
    const std::string script = "mkdir -p '" + shots.string() + "' && rm -f '" + (shots / "shot.png").string() +
                               "' && /usr/bin/python3 '" TUNNIX_DESKTOP_BUS "' gnome-shot '" +
                               (shots / "shot.png").string() + "' && convert '" + (shots / "shot.png").string() +
                               "' -crop " + std::to_string(outputs_[size_t(index)].width) + "x" +
                               std::to_string(outputs_[size_t(index)].height) + "+" + std::to_string(left) +
                               "+0 +repage ppm:-";
    const RunResult r = run({"sh", "-c", script}, env(), 60s, options);
    if (!r.finished || r.exit_code != 0) return {};
    return from_ppm(r.output);
}

Image WaylandSession::screenshot(const std::string& output) const {
    if (compositor_ == Compositor::Gnome || compositor_ == Compositor::Kwin) return desktop_screenshot(output);
    StartOptions options = as_;
    options.log = (home() / "tools.log").string();
    if (compositor_ == Compositor::Weston) {
        // Weston's own screenshooter (allowed by --debug) writes a PNG into the folder it runs in.
        const fs::path shots = home() / "shots";
        // The old PNGs are removed first, so that `convert *.png` finds only the one just taken.
        const std::string script = "mkdir -p '" + shots.string() + "' && cd '" + shots.string() +
                                   "' && rm -f *.png && weston-screenshooter >/dev/null && convert *.png ppm:-";
        const RunResult r = run({"sh", "-c", script}, env(), 20s, options);
        if (!r.finished || r.exit_code != 0) return {};
        return from_ppm(r.output);
    }
    // grim writes the named output as PPM to stdout, which from_ppm decodes.
    const RunResult r = run({"grim", "-t", "ppm", "-o", output, "-"}, env(), 20s, options);
    if (!r.finished || r.exit_code != 0) return {};
    return from_ppm(r.output);
}

Image WaylandSession::screenshot_area(int x, int y, int width, int height) const {
    StartOptions options = as_;
    options.log = (home() / "tools.log").string();
    // grim's area form is "x,y widthxheight" in layout coordinates: x=10, y=20, width=30,
    // height=40 gives "10,20 30x40".
    const std::string area = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                             std::to_string(height);
    // Sway draws the whole of a large output for it, which takes a while.
    const RunResult r = run({"grim", "-t", "ppm", "-g", area, "-"}, env(), 60s, options);
    if (!r.finished || r.exit_code != 0) return {};
    return from_ppm(r.output);
}

// Saves one output as a PNG file and reports whether it worked. For the desktops, the decoded
// pixels are written back out as PPM and converted, and the temporary .ppm is removed either way.
// Otherwise grim's PNG is copied over any file already there.
bool WaylandSession::save_png(const std::string& output, const fs::path& file) const {
    if (compositor_ == Compositor::Gnome || compositor_ == Compositor::Kwin) {
        const Image shot = desktop_screenshot(output);
        if (shot.empty()) return false;
        std::string ppm = "P6 " + std::to_string(shot.width) + " " + std::to_string(shot.height) + " 255\n";
        for (const uint32_t p : shot.pixels) {
            ppm += char(p >> 16 & 0xFF);
            ppm += char(p >> 8 & 0xFF);
            ppm += char(p & 0xFF);
        }
        fs::create_directories(file.parent_path());
        const fs::path raw = file.string() + ".ppm";
        write_file(raw, ppm);
        const RunResult r = run({"convert", raw.string(), file.string()}, base_env(), 20s);
        fs::remove(raw);
        return r.finished && r.exit_code == 0;
    }
    const fs::path there = home() / "shot.png";
    if (!tool({"grim", "-o", output, there.string()})) return false;
    fs::create_directories(file.parent_path());
    fs::copy_file(there, file, fs::copy_options::overwrite_existing);
    return true;
}

// Takes screenshots until one matches a frame other than not_this, with 1ms between attempts. It
// returns that frame's index, or -1 at the timeout; a match below 0 counts as none.
int WaylandSession::wait_for_cell(const std::string& output, const ExpectedFrames& frames, milliseconds timeout,
                                  int not_this) const {
    int cell = -1;
    wait_until(
        [&] {
            cell = frames.match(screenshot(output));
            return cell >= 0 && cell != not_this;
        },
        timeout, 1ms);
    return cell >= 0 && cell != not_this ? cell : -1;
}

// Only the compositor is killed: the holders and the bus stay until the destructor.
void WaylandSession::kill_compositor() { compositor_process_.kill_and_reap(); }

}  // namespace tunnix::e2e
