#pragma once
// A desktop session on one test's X server, made of the real programs users run: a session
// bus, a window manager (openbox, i3, xfwm4), a compositing manager (xcompmgr, picom) and a
// notification daemon (dunst). Each is started here and waited for until it serves (a window
// manager's _NET_SUPPORTING_WM_CHECK, a compositor's _NET_WM_CM_S0 selection, dunst's name on
// the bus); one that does not come up throws, with its log. They go when the object goes.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"
#include "x_server.h"

typedef struct _XDisplay Display;

namespace tunnix::e2e {

enum class WindowManager { NoManager, Openbox, I3, Xfwm4 };
enum class CompositingManager { NoCompositor, Xcompmgr, Picom };

const char* name_of(WindowManager wm);
const char* name_of(CompositingManager cm);
inline void PrintTo(WindowManager wm, std::ostream* os) { *os << name_of(wm); }
inline void PrintTo(CompositingManager cm, std::ostream* os) { *os << name_of(cm); }

class Desktop {
public:
    // home: a folder of the test's own, for the session's settings, logs and bus.
    Desktop(const XServer& x, const std::filesystem::path& home, WindowManager wm, CompositingManager cm);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // What the session's programs get: the display, the home folder, the bus.
    Env env() const;
    // A program of the session; its output goes to the session's log.
    Process start(const std::vector<std::string>& argv) const;
    // The log of every program of the session, for a failing test to show.
    std::string log() const;

    // Starts dunst and waits until it holds the notification service.
    void start_notification_daemon();
    // notify-send with this summary, shown for ten minutes; true when it was delivered.
    bool notify(const std::string& summary) const;

private:
    bool bus_ready() const;
    bool window_manager_ready() const;
    bool compositor_ready() const;
    bool notifications_ready() const;
    bool bus_has(const std::string& name) const;
    void wait_for(const std::string& what, Process& process, bool (Desktop::*ready)() const);

    const XServer& x_;
    std::filesystem::path home_;
    std::string bus_address_;
    Display* probe_ = nullptr;  // a connection of our own, to read the root's properties
    Process bus_;
    Process window_manager_;
    Process compositor_;
    Process notifications_;
};

}  // namespace tunnix::e2e
