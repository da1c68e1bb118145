/*
 * Builds a throwaway wine machine. The constructor copies the template prefix into a fresh temp
 * directory, hard-linking the large system folders, and puts tunnix.scr at C:\. It then starts a
 * private Xvfb and parks the pointer in the middle of the screen. start, screenshot, xdotool and
 * window_shown all work against that prefix and display. The destructor stops each started child,
 * kills and waits for this prefix's wineserver, stops Xvfb, and removes the directory unless
 * TUNNIX_E2E_KEEP is set.
 */
#include "wine_machine.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace tunnix::hardening {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {
const std::string kWineDir = "/usr/lib/wine";

// Single-quotes s for /bin/sh, turning each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A timeout (no code) and a nonzero exit both throw, so the constructor never goes on with a
// half-built prefix.
void shell(const std::string& command, const std::string& log) {
    auto code = e2e::run({"/bin/sh", "-c", command}, {"PATH=/usr/bin:/bin"}, milliseconds(120000), log);
    if (!code || *code != 0) throw std::runtime_error("failed: " + command);
}
}  // namespace

WineMachine::WineMachine(int screen_width, int screen_height) {
    const std::string t = TUNNIX_WINE_TEMPLATE;
    if (!fs::is_directory(t + "/drive_c/windows/system32"))
        throw std::runtime_error("no template prefix at " + t + ": the wine_prefix fixture makes it");
    if (!fs::is_regular_file(TUNNIX_WIN64_SCR)) throw std::runtime_error(TUNNIX_WIN64_SCR " is missing");

    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char templ[] = "/tmp/tunnix-hard-wine-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    prefix_ = dir_ + "/prefix";
    log_ = dir_ + "/log.txt";
    // The system DLLs are never written, so hard links do; the rest is copied.
    const std::string big[] = {"drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs"};
    std::string excludes;
    for (const std::string& b : big) excludes += " --exclude=./" + b;
    // Copies everything except the big folders; the loop below hard-links those, and only the ones
    // the template actually has.
    shell("mkdir -p " + quote(prefix_) + " && tar -C " + quote(t) + excludes + " -cf - . | tar -C " + quote(prefix_) +
              " -xf -",
          log_);
    for (const std::string& b : big)
        if (fs::exists(t + "/" + b)) shell("cp -al " + quote(t + "/" + b) + " " + quote(prefix_ + "/" + b), log_);
    fs::copy_file(TUNNIX_WIN64_SCR, prefix_ + "/drive_c/tunnix.scr");

    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // With -displayfd, Xvfb picks a free display and writes its number on one line to that
    // descriptor; the pipe's write end is handed to spawn for it.
    xvfb_ = e2e::spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                        std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24", "-dpi", "120",
                        "-br", "-nolisten", "tcp"},
                       {"PATH=/usr/bin:/bin"}, log_, fds[1]);
    // Closing the parent's write end lets the read below see end of file if Xvfb dies without
    // writing, instead of blocking.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    // A resting pointer in the middle: without a window manager the keyboard goes to the
    // window under it.
    xdotool({"mousemove", std::to_string(screen_width / 2), std::to_string(screen_height / 2)});
}

WineMachine::~WineMachine() {
    // Saver copies go first, then wineserver is killed and waited for, so no wine process still
    // uses the prefix when the directory is removed.
    for (e2e::Child& c : started_) e2e::stop(c);
    if (!prefix_.empty() && fs::exists(prefix_)) {
        e2e::run({kWineDir + "/wineserver", "-k"}, env(), milliseconds(20000));
        e2e::run({kWineDir + "/wineserver", "-w"}, env(), milliseconds(20000));
    }
    e2e::stop(xvfb_);
    if (!dir_.empty() && getenv("TUNNIX_E2E_KEEP") == nullptr) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

// WINEDLLOVERRIDES leaves mscoree and mshtml without a DLL and disables the menu builder and the
// debugger.
std::vector<std::string> WineMachine::env() const {
    return {
        "PATH=" + kWineDir + ":/usr/bin:/bin",
        "HOME=" + dir_,
        "WINEPREFIX=" + prefix_,
        "WINEDEBUG=-all",
        "WINEARCH=win64",
        "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d",
        "DISPLAY=" + display_,
        "XAUTHORITY=/dev/null",
    };
}

std::vector<std::string> WineMachine::saver_argv(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {kWineDir + "/wine64", "C:\\tunnix.scr"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

e2e::Child WineMachine::start(const std::vector<std::string>& arguments) {
    started_.push_back(e2e::spawn(saver_argv(arguments), env(), log_));
    return started_.back();
}

std::optional<e2e::Image> WineMachine::screenshot() {
    // Each shot overwrites the same file; any failure of import gives nullopt.
    const std::string path = dir_ + "/shot.ppm";
    auto code = e2e::run({"import", "-display", display_, "-window", "root", "-depth", "8", "ppm:" + path},
                         {"PATH=/usr/bin:/bin", "HOME=" + dir_}, milliseconds(20000), log_);
    if (!code || *code != 0) return std::nullopt;
    return e2e::load_ppm(path);
}

bool WineMachine::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto code = e2e::run(argv, {"PATH=/usr/bin:/bin", "DISPLAY=" + display_, "XAUTHORITY=/dev/null"},
                         milliseconds(10000), log_);
    return code && *code == 0;
}

bool WineMachine::window_shown(const std::string& title) {
    // The ^ and $ anchors demand the whole title; xdotool search exits nonzero when nothing
    // matches, so this is true only for a visible window with exactly that name.
    return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
}

}  // namespace tunnix::hardening
