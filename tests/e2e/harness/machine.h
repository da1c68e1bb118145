#pragma once
// One of the three programs on a machine of its own, which is what every end-to-end test
// starts from: an Xvfb of the given size and DPI with the pointer resting in its middle, the
// program's settings folder (its "Windows directory", where control.ini lives), and the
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
#include "wine.h"
#include "x_server.h"

namespace tunnix::e2e {

enum class Program { Linux, Win64, Win32 };

inline constexpr Program kEveryProgram[] = {Program::Linux, Program::Win64, Program::Win32};

// "linux", "wine64", "wine32": how the program is run here, as test names show it.
const char* name_of(Program p);
inline bool is_windows(Program p) { return p != Program::Linux; }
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
            int depth = 24);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Program program() const { return program_; }
    bool windows() const { return is_windows(program_); }
    XServer& x() { return x_; }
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

    // Polls until the setup dialog is up and can take keys: mapped, and (on Linux, where the
    // toolkit sets it) holding the keyboard focus.
    std::optional<TopLevel> wait_for_dialog();
    // Polls until the saver's window is mapped.
    std::optional<TopLevel> wait_for_saver_window();
    // Types keys (xdotool key names) into whatever holds the keyboard.
    bool type(const std::vector<std::string>& keys);

    // Polls the screen until the box shows a cell of the sheet other than `not_this`, with
    // black everywhere else; -1 at the timeout. The screenshot it matched is kept.
    int wait_for_cell(const ExpectedFrames& frames, milliseconds timeout, int not_this = -1);
    const Image& last_shot() const { return last_shot_; }

    const std::filesystem::path& scratch() const { return scratch_.path(); }

private:
    Program program_;
    XServer x_;
    TempDir scratch_;
    std::unique_ptr<WineSession> wine_;
    Image last_shot_;
};

// The captions of the setup dialog and of the saver's window, from the forms' tables.
std::string dialog_caption();
std::string saver_caption();

}  // namespace tunnix::e2e
