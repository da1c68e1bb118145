/*
 * Builds a desktop session on one test's X server and tears it down again. The constructor opens
 * its own display connection, starts the session bus, then the chosen window manager, then the
 * chosen compositor, and waits for each in that order before starting the next. Every program is
 * launched through start, so all of them share env() and one session.log. wait_for pairs each
 * process with a readiness probe: the bus probes ask the bus over dbus-send, and the X probes read
 * the root window through probe_. The destructor stops the programs in the reverse order.
 */
#include "desktop.h"

#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>

#include "files.h"
#include "wait.h"

namespace fs = std::filesystem;

namespace tunnix::e2e {

namespace {

// A part of the session may take long to come up on a busy machine; only a failing run waits.
constexpr auto kComeUp = 90s;

}  // namespace

// These names label test parameters through PrintTo and appear in wait_for's error text; "?"
// covers a value outside the enum.
const char* name_of(WindowManager wm) {
    switch (wm) {
        case WindowManager::NoManager: return "no_window_manager";
        case WindowManager::Openbox: return "openbox";
        case WindowManager::I3: return "i3";
        case WindowManager::Xfwm4: return "xfwm4";
    }
    return "?";
}

const char* name_of(CompositingManager cm) {
    switch (cm) {
        case CompositingManager::NoCompositor: return "no_compositor";
        case CompositingManager::Xcompmgr: return "xcompmgr";
        case CompositingManager::Picom: return "picom";
    }
    return "?";
}

Desktop::Desktop(const XServer& x, const fs::path& home, WindowManager wm, CompositingManager cm) : x_(x), home_(home) {
    fs::create_directories(home_ / ".config");
    // Opened first: the window manager and compositor probes read through this connection, and a
    // display that cannot be opened throws before any program starts.
    probe_ = XOpenDisplay(x_.display().c_str());
    if (!probe_) throw std::runtime_error("cannot open " + x_.display());
    // A socket inside home gives each test a bus of its own; env() reads bus_address_, so it has
    // to be set before the first start.
    bus_address_ = "unix:path=" + (home_ / "bus").string();
    bus_ = start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address_});
    // Waited for before anything else starts, so every later program is given an address that is
    // already served.
    wait_for("the session bus", bus_, &Desktop::bus_ready);
    switch (wm) {
        case WindowManager::NoManager:
            break;
        case WindowManager::Openbox:
            window_manager_ = start({"openbox", "--sm-disable"});
            break;
        case WindowManager::I3: {
            // The -c option points i3 at this small file written into the test's own home.
            const fs::path config = home_ / "i3.conf";
            write_file(config, "# i3 config file (v4)\nfont pango:DejaVu Sans 8\n");
            window_manager_ = start({"i3", "-c", config.string()});
            break;
        }
        case WindowManager::Xfwm4:
            // Its own compositor off: the compositing manager, if any, is the one the case names.
            window_manager_ = start({"xfwm4", "--compositor=off"});
            break;
    }
    // Waited for only when a manager was started; with NoManager, window_manager_ is never
    // started.
    if (wm != WindowManager::NoManager) wait_for(name_of(wm), window_manager_, &Desktop::window_manager_ready);
    switch (cm) {
        case CompositingManager::NoCompositor:
            break;
        case CompositingManager::Xcompmgr:
            compositor_ = start({"xcompmgr"});
            break;
        case CompositingManager::Picom:
            // picom runs with an empty configuration file and the xrender backend.
            compositor_ = start({"picom", "--config", "/dev/null", "--backend", "xrender"});
            break;
    }
    if (cm != CompositingManager::NoCompositor) wait_for(name_of(cm), compositor_, &Desktop::compositor_ready);
}

Desktop::~Desktop() {
    // The reverse of the start order. A pid of 0 or less marks a process that never started. Each
    // process gets 5 s after SIGTERM before it is killed and reaped.
    for (Process* p : {&notifications_, &compositor_, &window_manager_, &bus_}) {
        if (p->pid() <= 0) continue;
        p->signal(SIGTERM);
        if (!p->wait_for_exit(5s)) p->kill_and_reap();
    }
    if (probe_) XCloseDisplay(probe_);
}

Env Desktop::env() const {
    return x_.env({"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                   "DBUS_SESSION_BUS_ADDRESS=" + bus_address_, "NO_AT_BRIDGE=1"});
}

Process Desktop::start(const std::vector<std::string>& argv) const {
    StartOptions options;
    options.log = (home_ / "session.log").string();
    return Process(argv, env(), options);
}

std::string Desktop::log() const { return read_file(home_ / "session.log").value_or(""); }

void Desktop::start_notification_daemon() {
    notifications_ = start({"dunst"});
    wait_for("dunst", notifications_, &Desktop::notifications_ready);
}

// The expire time is in milliseconds: 600000 is ten minutes. finished is false when notify-send
// outlives its 30 s limit.
bool Desktop::notify(const std::string& summary) const {
    const RunResult r =
        run({"notify-send", "--expire-time=600000", summary}, env(), 30s, (home_ / "session.log").string());
    return r.finished && r.exit_code == 0;
}

void Desktop::wait_for(const std::string& what, Process& process, bool (Desktop::*ready)() const) {
    // The probe is polled every 20 ms for up to 90 s. It also stops as soon as the process exits,
    // so a program that dies fails at once instead of after the full wait.
    const bool up = wait_until([&] { return !process.running() || (this->*ready)(); }, kComeUp, 20ms);
    if (!up || !process.running()) throw std::runtime_error(what + " did not come up:\n" + log());
}

bool Desktop::bus_has(const std::string& name) const {
    const RunResult r = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                            env(), 10s);
    // NameHasOwner replies with a boolean; a reply of "boolean false", as before dunst registers,
    // gives false.
    return r.finished && r.exit_code == 0 && r.output.find("boolean true") != std::string::npos;
}

// The bus is up once it answers for its own name.
bool Desktop::bus_ready() const { return bus_has("org.freedesktop.DBus"); }

bool Desktop::notifications_ready() const { return bus_has("org.freedesktop.Notifications"); }

bool Desktop::window_manager_ready() const {
    // The EWMH check window, named on the root once the manager has taken the screen.
    const Atom check = XInternAtom(probe_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit window item. It counts as found only when the call succeeds and exactly
    // one item comes back; data is freed either way.
    const bool found = XGetWindowProperty(probe_, DefaultRootWindow(probe_), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return found;
}

bool Desktop::compositor_ready() const {
    // For screen 0 this is _NET_WM_CM_S0; a compositor holds that selection while it runs.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(probe_));
    return XGetSelectionOwner(probe_, XInternAtom(probe_, name.c_str(), False)) != None;
}

}  // namespace tunnix::e2e
