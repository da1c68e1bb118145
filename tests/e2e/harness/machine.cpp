/*
 * A Machine builds one of three setups and then routes each test action to whichever it made:
 * headless sway for the Wayland program, an X server with a wine session for the Windows builds,
 * or an X server with scratch config, home and runtime folders for the Linux build. Settings
 * paths, argv, environment, starting, input and screenshots branch on which of wayland_, wine_ and
 * x_ exist. Under wine the wait_for_* methods count trace lines in the session log against
 * counters kept on the Machine, so each wait needs a line newer than those already consumed.
 */
#include "machine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "saver/tunnix_form.h"
#include "setup/setup_form.h"

namespace tunnix::e2e {

namespace fs = std::filesystem;

const char* name_of(Program p) {
    switch (p) {
        case Program::Linux: return "linux";
        case Program::Win64: return "wine64";
        case Program::Win32: return "wine32";
        case Program::Wayland: return "wayland";
    }
    return "?";
}

// Only the 32-bit wine build is checked. The loader is spawned once with --version, an empty
// environment and its output sent to /dev/null; posix_spawn reporting ENOEXEC means the kernel
// would not load the binary, the one case that yields a reason.
std::optional<std::string> cannot_run(Program p) {
    if (p != Program::Win32) return std::nullopt;
    // Asked once: the answer is the kernel's and does not change while the tests run.
    static const std::optional<std::string> answer = []() -> std::optional<std::string> {
        const char* loader = "/usr/lib/wine/wine";
        char* const args[] = {const_cast<char*>(loader), const_cast<char*>("--version"), nullptr};
        char* const no_env[] = {nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, loader, &quiet, nullptr, args, no_env);
        posix_spawn_file_actions_destroy(&quiet);
        if (error == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        if (error == ENOEXEC)
            return std::string("this machine's kernel cannot run 32-bit programs (") + loader + ": " +
                   std::strerror(error) + ")";
        return std::nullopt;  // missing or broken: the test runs and says what is wrong
    }();
    return answer;
}

std::string dialog_caption() { return std::string(kSetUpFormDesc.caption); }
std::string save_failed_caption() { return std::string(kSaveFailedTitle); }
std::string saver_caption() { return std::string(kTunnixFormDesc.caption); }

namespace {

// The wtype words for one xdotool key: "ctrl+shift+F5" is the two modifiers held around F5.
std::vector<std::string> wtype_words(const std::string& xdotool_key) {
    static const std::pair<const char*, const char*> kAliases[] = {
        {"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"super", "Super_L"}};
    // Splits at each '+': for "ctrl+shift+F5" the parts are ctrl, shift, F5 and the words become
    // wtype -M ctrl -M shift -k F5 -m shift -m ctrl, the modifiers released in reverse order.
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t plus = xdotool_key.find('+', at);
        // With no '+' left the length is npos, which takes the rest of the string.
        parts.push_back(xdotool_key.substr(at, plus == std::string::npos ? plus : plus - at));
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    std::vector<std::string> words{"wtype"};
    for (size_t i = 0; i + 1 < parts.size(); ++i) words.insert(words.end(), {"-M", parts[i]});
    std::string last = parts.back();
    // Only the last part, the key itself, goes through the aliases, so a lone "alt" is sent as the
    // keysym Alt_L; the -M modifiers keep their short names.
    for (const auto& [alias, keysym] : kAliases)
        if (last == alias) last = keysym;
    words.insert(words.end(), {"-k", last});
    for (size_t i = parts.size() - 1; i-- > 0;) words.insert(words.end(), {"-m", parts[i]});
    return words;
}

// An X button as the virtual pointer's command: evdev's button codes, the wheels as scrolls.
std::vector<std::string> pointer_words(const char* action, int button) {
    switch (button) {
        case 4: return {"scroll", "-1"};
        case 5: return {"scroll", "1"};
        case 6: return {"hscroll", "-1"};
        case 7: return {"hscroll", "1"};
        default: break;
    }
    // Evdev codes for left, middle, right and the two side buttons; X numbers middle 2 and right
    // 3, while evdev gives right the lower code. Any other button throws.
    static const std::pair<int, int> kCodes[] = {{1, 0x110}, {2, 0x112}, {3, 0x111}, {8, 0x113}, {9, 0x114}};
    for (const auto& [x_button, code] : kCodes)
        if (x_button == button) return {action, std::to_string(code)};
    throw std::invalid_argument("no pointer button " + std::to_string(button));
}

}  // namespace

Machine::Machine(Program program, int width, int height, int dpi, ScreenSize largest, int depth, XServerKind server)
    : program_(program), scratch_("tunnix-e2e") {
    if (program == Program::Wayland) {
        // DPI means nothing to a compositor: the saver takes one of its pixels for a device pixel.
        wayland_ = std::make_unique<WaylandSession>(Compositor::Sway,
                                                    std::vector<OutputSize>{{width, height}, {640, 480}});
        if (auto why = wayland_->failed()) throw std::runtime_error("sway did not come up: " + *why);
        // The pointer rests in the middle of the first output, away from the top-left corner,
        // whose position the saver's form takes for "not yet known".
        const int extent_width = width + 640, extent_height = std::max(height, 480);
        if (!wayland_->pointer({"warp", std::to_string(width / 2), std::to_string(height / 2),
                                std::to_string(extent_width), std::to_string(extent_height)}))
            throw std::runtime_error("the virtual pointer cannot move");
        // The Wayland machine has no X server, wine or scratch folders of its own; settings and
        // environment come from the session.
        return;
    }
    x_ = std::make_unique<XServer>(width, height, dpi, largest, depth, server);
    if (windows()) {
        wine_ = std::make_unique<WineSession>(program == Program::Win64 ? WineArch::Win64 : WineArch::Win32,
                                              x_->display(), dpi);
    } else {
        // XDG folders for the Linux build, matching the variables env() sets; run is owner-only,
        // as XDG_RUNTIME_DIR must be.
        fs::create_directories(scratch() / "config");
        fs::create_directories(scratch() / "home");
        fs::create_directories(scratch() / "run");
        fs::permissions(scratch() / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The folder itself is private, but a test may run the program as another user.
        fs::permissions(scratch(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::replace);
    }
    // Without a window manager the keyboard goes to the window under the pointer: it rests in
    // the middle, where the dialog and the saver come up.
    if (!x_->xdotool({"mousemove", std::to_string(width / 2), std::to_string(height / 2)}))
        throw std::runtime_error("xdotool cannot move the pointer");
}

Machine::~Machine() = default;

// Wayland and wine keep the settings inside their own sessions; the Linux build's folder lies
// under the XDG_CONFIG_HOME that env() gives it.
fs::path Machine::settings_dir() const {
    if (wayland_) return wayland_->home() / "config" / "tunnix";
    return wine_ ? wine_->windows_dir() : scratch() / "config" / "tunnix";
}

fs::path Machine::settings_file() const { return settings_dir() / "control.ini"; }

void Machine::write_settings(const std::string& text) const {
    if (wayland_) return wayland_->write_settings(text);
    fs::create_directories(settings_dir());
    write_file(settings_file(), text);
}

std::optional<std::string> Machine::settings_text() const { return read_file(settings_file()); }

// Wine wraps the arguments its own way; for Linux the text is split at whitespace with no quoting,
// so "a b" becomes two words.
std::vector<std::string> Machine::argv(const std::string& arguments) const {
    if (wine_) return wine_->saver_argv(arguments);
    std::vector<std::string> argv{TUNNIX_BINARY};
    std::istringstream words(arguments);
    for (std::string w; words >> w;) argv.push_back(w);
    return argv;
}

// Linux runs get the scratch config, runtime and home folders on top of what the X server's env
// adds.
Env Machine::env() const {
    if (wayland_) return wayland_->env();
    if (wine_) return wine_->env();
    return x_->env({"XDG_CONFIG_HOME=" + (scratch() / "config").string(),
                   "XDG_RUNTIME_DIR=" + (scratch() / "run").string(), "HOME=" + (scratch() / "home").string()});
}

Process Machine::start(const std::string& arguments, StartOptions options) const {
    if (wayland_) return wayland_->start(arguments);
    // A Windows program's output goes to the wine session log unless the caller named another log,
    // because lines_in reads the trace from that log. The Wayland start takes no options.
    if (wine_ && options.log.empty()) options.log = wine_->log();
    return Process(argv(arguments), env(), options);
}

namespace {
// How often the wine session's log has this line of the program's trace.
int lines_in(const std::string& log, const std::string& line) {
    // A missing log counts as empty; the search resumes one past each match, so overlapping
    // occurrences are counted too.
    const std::string said = read_file(log).value_or("");
    int count = 0;
    for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++count;
    return count;
}
}  // namespace

std::optional<TopLevel> Machine::wait_for_dialog() {
    const std::string caption = dialog_caption();
    std::optional<TopLevel> found;
    // Mapped is not yet ready: keys typed before the window is active are lost. On Linux the
    // toolkit gives it the X focus; wine does not (without a window manager the keys go to the
    // window under the pointer), so the program's trace says when it is active.
    int up = 0;
    // Under wine each dialog adds one trace line, so with dialogs_seen_ at 1 the wait needs a
    // second line; without the counter a later dialog would pass on the first one's line.
    const bool ready = wait_until(
        [&] {
            found = x_->window_titled(caption);
            if (!found) return false;
            if (!windows()) return x_->focus_top_level() == found->id;
            up = lines_in(wine_->log(), kDialogUpLine);
            return up > dialogs_seen_;
        },
        start_timeout(), 10ms);
    if (!ready) {
        // Which step it stopped at: never mapped, mapped but never active, or a trace unread.
        std::cout << "the setup dialog: " << (found ? "mapped" : "never mapped");
        if (windows())
            std::cout << "; the trace says it was up and active " << up << " times (" << dialogs_seen_
                      << " before), up without the activation "
                      << lines_in(wine_->log(), "window: the setup dialog is up but another window is active")
                      << " times";
        std::cout << std::endl;
        return std::nullopt;
    }
    // Consumes the lines counted, so the next wait needs a newer one.
    if (windows()) dialogs_seen_ = up;
    return found;
}

std::optional<TopLevel> Machine::wait_for_save_failed_message() {
    const std::string caption = save_failed_caption();
    std::optional<TopLevel> found;
    int active = 0;
    // Same pattern as wait_for_dialog, with messages_seen_ as the counter and the shorter end
    // timeout, since the message follows input.
    const bool up = wait_until(
        [&] {
            found = x_->window_titled(caption);
            if (!found) return false;
            if (!windows()) return x_->focus_top_level() == found->id;
            active = lines_in(wine_->log(), kMessageActiveLine);
            return active > messages_seen_;
        },
        end_timeout(), 10ms);
    if (!up) return std::nullopt;
    if (windows()) messages_seen_ = active;
    return found;
}

bool Machine::dismiss_message() {
    // Counted before Return is typed, so an "active again" line from an earlier message cannot
    // satisfy this wait.
    const int before = windows() ? lines_in(wine_->log(), kDialogActiveAgainLine) : 0;
    if (!type({"Return"})) return false;
    const std::string message = save_failed_caption(), dialog = dialog_caption();
    return wait_until(
        [&] {
            // Done only when the message is gone and the dialog is back and holds the keys: the X
            // focus on Linux, a new trace line under wine.
            if (x_->window_titled(message)) return false;
            const auto back = x_->window_titled(dialog);
            if (!back) return false;
            return windows() ? lines_in(wine_->log(), kDialogActiveAgainLine) > before
                             : x_->focus_top_level() == back->id;
        },
        end_timeout(), 10ms);
}

std::optional<TopLevel> Machine::wait_for_saver_window() { return x_->wait_for_window(saver_caption(), start_timeout()); }

bool Machine::type(const std::vector<std::string>& keys) {
    // Always through xdotool, 40 ms between keys, unlike key(), which also drives Wayland.
    std::vector<std::string> args{"key", "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    return x_->xdotool(args);
}

bool Machine::key(const std::string& name) {
    if (wayland_) return wayland_->tool(wtype_words(name));
    return x_->xdotool({"key", name});
}

bool Machine::click(int button, int times) {
    if (wayland_) {
        // The virtual pointer has no repeat, so each click is one command, stopping at the first
        // failure.
        for (int i = 0; i < times; ++i)
            if (!wayland_->pointer(pointer_words("click", button))) return false;
        return true;
    }
    return x_->xdotool({"click", "--repeat", std::to_string(times), "--delay", "20", std::to_string(button)});
}

bool Machine::press(int button) {
    if (wayland_) return wayland_->pointer(pointer_words("press", button));
    return x_->xdotool({"mousedown", std::to_string(button)});
}

bool Machine::release(int button) {
    if (wayland_) return wayland_->pointer(pointer_words("release", button));
    return x_->xdotool({"mouseup", std::to_string(button)});
}

bool Machine::move_pointer_by(int dx, int dy) {
    if (wayland_) return wayland_->pointer({"move", std::to_string(dx), std::to_string(dy)});
    return x_->xdotool({"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
}

bool Machine::set_screen_size(ScreenSize size) {
    // On sway the first headless output gets the new mode, written as WIDTHxHEIGHT.
    if (wayland_)
        return wayland_->swaymsg(
            {"output", headless_output(0), "mode", std::to_string(size.width) + "x" + std::to_string(size.height)});
    return x_->set_screen_size(size.width, size.height);
}

Image Machine::screenshot() { return wayland_ ? wayland_->screenshot(headless_output(0)) : x_->screenshot(); }

std::string Machine::program_log() const { return wayland_ ? wayland_->saver_log() : std::string(); }

int Machine::wait_for_cell(const ExpectedFrames& frames, milliseconds timeout, int not_this) {
    int cell = -1;
    // Polls every 1 ms; the result is judged from cell, since wait_until's own answer is not kept.
    wait_until(
        [&] {
            Image shot = screenshot();
            cell = frames.match(shot);
            if (cell < 0 || cell == not_this) return false;
            // Only a shot that matched a wanted cell replaces last_shot_.
            last_shot_ = std::move(shot);
            return true;
        },
        timeout, 1ms);
    // On timeout cell holds the last try, which may be not_this, so it is checked again.
    return cell >= 0 && cell != not_this ? cell : -1;
}

}  // namespace tunnix::e2e
