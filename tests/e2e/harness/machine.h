#pragma once
// One of the programs on a machine of its own, which is what every end-to-end test starts
// from: an Xvfb of the given size and DPI with the pointer resting in its middle (or, for the
// Linux build on Wayland, headless sway with that output first and a 640x480 one beside it),
// the program's settings folder (its "Windows directory", where control.ini lives), and the
// program itself: the Linux build, or a Windows build in a wine prefix copy.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "frames.h"
#include "process.h"
#include "wait.h"
#include "wayland_session.h"
#include "wine.h"
#include "x_server.h"

namespace tunnix::e2e {

// Linux: the Linux build on X; Wayland: the same build on sway's layer shell.
enum class Program { Linux, Win64, Win32, Wayland };

inline constexpr Program kEveryProgram[] = {Program::Linux, Program::Win64, Program::Win32};

// "linux", "wine64", "wine32", "wayland": how the program is run here, as test names show it.
const char* name_of(Program p);
inline bool is_windows(Program p) { return p == Program::Win64 || p == Program::Win32; }
inline void PrintTo(Program p, std::ostream* os) { *os << name_of(p); }

// Why this machine cannot run the program at all, or nothing when it can. The one reason is a
// kernel without 32-bit support (some sandboxes and hosts turn it off): the 32-bit loader is
// installed but the kernel refuses to start it. A missing loader is not a reason: that is an
// install fault, and the test that needs it fails.
std::optional<std::string> cannot_run(Program p);

class Machine {
public:
    // largest: what the screen may grow to while the test runs (XServer::set_screen_size);
    // depth: bits a pixel of the screen.
    Machine(Program program, int width = 800, int height = 600, int dpi = 120, ScreenSize largest = {},
            int depth = 24, XServerKind server = XServerKind::Xvfb);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Program program() const { return program_; }
    bool windows() const { return is_windows(program_); }
    // The X server: every program but the Wayland one has it.
    bool on_x() const { return x_ != nullptr; }
    XServer& x() { return *x_; }
    // The compositor of the Wayland program (nullptr for the others).
    WaylandSession* wayland() { return wayland_.get(); }
    // The wine session of a Windows program (nullptr for the Linux one).
    WineSession* wine() { return wine_.get(); }

    std::filesystem::path settings_dir() const;
    std::filesystem::path settings_file() const;
    void write_settings(const std::string& text) const;
    // The settings file's bytes; nothing when there is none.
    std::optional<std::string> settings_text() const;

    // The program with this argument text (split at blanks).
    std::vector<std::string> argv(const std::string& arguments) const;
    Env env() const;
    Process start(const std::string& arguments, StartOptions options = {}) const;

    // How long a first start may take: wine's first start in a fresh prefix copy takes
    // seconds, more on a loaded machine. Only a failing run waits that long.
    milliseconds start_timeout() const { return windows() ? 120s : 30s; }
    // How long an ending after input may take.
    milliseconds end_timeout() const { return 20s; }

    // Polls until the setup dialog is up and can take keys: mapped, and holding the keyboard
    // focus (Linux) or active, as the program's trace says (Windows).
    std::optional<TopLevel> wait_for_dialog();
    // Polls until the message that OK could not save the settings is up over the dialog and
    // can take keys; then Enter closes it, and dismiss_message polls until it has gone and the
    // dialog can take keys again.
    std::optional<TopLevel> wait_for_save_failed_message();
    bool dismiss_message();
    // Polls until the saver's window is mapped.
    std::optional<TopLevel> wait_for_saver_window();
    // Types keys (xdotool key names) into whatever holds the keyboard.
    bool type(const std::vector<std::string>& keys);

    // Input as a user gives it, on X through xdotool, on Wayland through a virtual keyboard
    // and pointer. A key by its xdotool name ("a", "alt", "ctrl+shift+F5"); a button by its X
    // number (1 left, 2 middle, 3 right, 4 to 7 the wheels' notches, 8 and 9 the side buttons).
    bool key(const std::string& name);
    bool click(int button, int times = 1);
    bool press(int button);
    bool release(int button);
    bool move_pointer_by(int dx, int dy);

    // The primary screen (on Wayland the first output) at a new size.
    bool set_screen_size(ScreenSize size);
    // The primary screen's picture.
    Image screenshot();
    // What the program said (the Wayland program's trace), for a failing test's report.
    std::string program_log() const;

    // Polls the screen until the box shows a cell of the sheet other than `not_this`, with
    // black everywhere else; -1 at the timeout. The screenshot it matched is kept.
    int wait_for_cell(const ExpectedFrames& frames, milliseconds timeout, int not_this = -1);
    const Image& last_shot() const { return last_shot_; }

    const std::filesystem::path& scratch() const { return scratch_.path(); }

private:
    Program program_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<WaylandSession> wayland_;
    TempDir scratch_;
    std::unique_ptr<WineSession> wine_;
    Image last_shot_;
    int dialogs_seen_ = 0;   // setup dialogs the wine session's log has said are up
    int messages_seen_ = 0;  // message boxes it has said are up
};

// The Windows program's trace line once its setup dialog is active and can take keys.
inline constexpr const char* kDialogUpLine = "window: the setup dialog is up and active";
// A message box over it is active, and once it has gone the dialog is active again.
inline constexpr const char* kMessageActiveLine = "window: the message is up and active";
inline constexpr const char* kDialogActiveAgainLine = "window: the setup dialog is active again";

// The captions of the setup dialog and of the saver's window, from the forms' tables.
std::string dialog_caption();
std::string save_failed_caption();
std::string saver_caption();

}  // namespace tunnix::e2e
