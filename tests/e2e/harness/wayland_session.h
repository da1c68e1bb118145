#pragma once
// A Wayland compositor of the test's own, headless, as the fourth kind of machine the
// programs run on: sway (wlroots: the layer shell, screenshots through grim, keys through
// wtype, the pointer through tunnix-wl-pointer, outputs through swaymsg), Weston (no layer
// shell: the saver's fallback), or the desktops' own: GNOME Shell (Mutter, no layer shell) and
// KWin (the layer shell), each on a session bus of its own, seen and driven through their own
// screenshot and remote-input interfaces. The compositor refuses root, so it and every client
// run as an unprivileged user, with a runtime folder and settings of their own.

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "frames.h"
#include "image.h"
#include "process.h"
#include "wait.h"

namespace tunnix::e2e {

enum class Compositor { Sway, Weston, Gnome, Kwin };

// "sway", "weston", "gnome", "kwin": as case names show it.
const char* name_of(Compositor c);
inline void PrintTo(Compositor c, std::ostream* os) { *os << name_of(c); }

// Why this machine cannot run the compositor, or nothing when it can: its program is not
// installed, or the harness's tool for its input was not built.
std::optional<std::string> cannot_run(Compositor c);

struct OutputSize {
    int width = 0, height = 0;
};

class WaylandSession {
public:
    // Sway's outputs are HEADLESS-1, HEADLESS-2, ... side by side from the left, in this
    // order; Weston has one output of the first size; GNOME's virtual monitors are these, side
    // by side from the left; KWin's are as many as given, each of the first size (output_name
    // names them). With an X display named, Weston is a
    // window of that X server (its x11 backend) and takes its pointer and keys from there, so
    // xdotool drives it; the display must be at least the output's size.
    explicit WaylandSession(Compositor compositor, std::vector<OutputSize> outputs = {{800, 600}, {640, 480}},
                            const std::string& x_display = {});
    // A sway running inside `outer`'s, each of its outputs (WL-1, WL-2, ...) a window there,
    // sized as the outer one tiles them: closing such a window unplugs the output, which a
    // headless sway cannot do by itself.
    WaylandSession(const WaylandSession& outer, int outputs);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Why the compositor is not up (its log's end), or nothing when it is.
    std::optional<std::string> failed() const { return failed_; }
    std::string log() const;

    // The environment of the compositor's clients, plus `extra`.
    Env env(const Env& extra = {}) const;
    const StartOptions& as() const { return as_; }
    std::filesystem::path home() const { return home_.path(); }
    std::string socket() const { return socket_; }
    Compositor compositor() const { return compositor_; }
    // The name the compositor gives its index'th output (0 the first, the primary one).
    std::string output_name(int index) const;

    void write_settings(const std::string& text) const;
    // The Linux program with this argument text, as the session's user, its trace in saver.log.
    Process start(const std::string& arguments, const Env& extra = {}) const;
    std::string saver_log() const;

    // A tool run as the session's user; true when it ran and exited 0.
    bool tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s) const;
    // A key through a virtual keyboard (wtype's key names; on GNOME and KDE only those
    // kKeyCodes knows).
    bool key(const std::string& name) const;
    // tunnix-wl-pointer's commands: {"move", "1", "0"}, {"click", "272"}, ...; on GNOME and
    // KDE only "move".
    bool pointer(const std::vector<std::string>& command) const;
    bool swaymsg(const std::vector<std::string>& command) const;
    // A nested session's output unplugged: its window in the outer sway closed.
    bool unplug(const std::string& output) const;
    // sway's virtual pointer taken away, so that its clients (a nested sway) have none: true
    // once sway lists no pointer.
    bool drop_pointer();

    // One output's picture (grim); empty when it cannot be taken.
    Image screenshot(const std::string& output) const;
    // A part of sway's layout, in its logical pixels: what a whole output too large to take
    // whole shows there.
    Image screenshot_area(int x, int y, int width, int height) const;
    bool save_png(const std::string& output, const std::filesystem::path& file) const;
    // Polls the output until it shows a cell of the sheet other than `not_this` in the frame's
    // box, black elsewhere; -1 at the timeout.
    int wait_for_cell(const std::string& output, const ExpectedFrames& frames, milliseconds timeout,
                      int not_this = -1) const;

    void kill_compositor();
    // The compositor's pid (for its children, the programs it starts).
    pid_t compositor_pid() const { return compositor_process_.pid(); }

private:
    // The desktops' compositors: a session bus, the compositor on it, and a holder of the
    // seat's keyboard and pointer through the compositor's remote input.
    void start_desktop(std::vector<std::string> argv, const Env& extra, const std::string& bus_name,
                       std::vector<std::string> holder);
    std::optional<bool> overview_active() const;
    bool wait_for_gnome_started();
    std::string compositor_threads();
    void leave_overview();
    // A command to GNOME's input holder ("key 57", "move 5 3"); true once it has done it.
    bool gnome_input(const std::string& command) const;
    // The stage's picture, every output side by side (GNOME), or one output's (KDE).
    Image desktop_screenshot(const std::string& output) const;

    // Makes the home with sway's settings, as the session's user.
    void make_home(const std::string& sway_config);
    // Starts the compositor and waits until it answers; sway then gets its seat's devices.
    void start(std::vector<std::string> argv, const Env& extra);

    Compositor compositor_;
    const WaylandSession* outer_ = nullptr;
    TempDir home_;
    StartOptions as_;
    std::string socket_;
    std::string ipc_socket_;  // sway's, for swaymsg
    std::vector<OutputSize> outputs_;
    std::string bus_address_;  // the desktops' session bus
    std::unique_ptr<TempDir> programs_;  // root's: the copy of kwin_wayland
    Process bus_process_;
    Process compositor_process_;
    // The seat's keyboard and pointer, as on every desktop: without them the compositor
    // would add each with the first key or move, before the saver could have bound it.
    Process keyboard_holder_;
    Process pointer_holder_;
    std::optional<std::string> failed_;
};

// The outputs' names in sway, first to last: of a headless sway, and of one nested in another.
std::string headless_output(int index);
std::string nested_output(int index);

}  // namespace tunnix::e2e
