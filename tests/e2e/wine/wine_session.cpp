/*
 * Builds and removes one test machine. set_up checks that the template prefix and the 64-bit saver
 * exist, copies the prefix into a new temporary directory, and starts Xvfb on a display of its
 * choosing. clean_up stops each child in started_, shuts down wineserver, stops Xvfb and removes
 * the directory. Every wine program runs with env(), which points it at this prefix and display;
 * screenshots and xdotool use the same display. start_saver records each saver it starts so
 * clean_up can stop it even when a test did not.
 */
#include "wine_session.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

namespace {
const std::string kWineDir = "/usr/lib/wine";

// Wraps the text in single quotes for sh; an embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void shell(const std::string& command, const std::string& log) {
    // Runs with a bare PATH and a two-minute deadline; a timeout or any non-zero exit throws with
    // the command text, which stops set_up.
    auto code = run({"/bin/sh", "-c", command}, {"PATH=/usr/bin:/bin"}, milliseconds(120000), log);
    if (!code || *code != 0) throw std::runtime_error("failed: " + command);
}
}  // namespace

WineSession::WineSession(int screen_width, int screen_height) {
    try {
        set_up(screen_width, screen_height);
    } catch (...) {
        clean_up();  // the destructor does not run for a half-made session
        throw;
    }
}

void WineSession::set_up(int screen_width, int screen_height) {
    if (!fs::is_directory(std::string(TUNNIX_WINE_TEMPLATE) + "/drive_c/windows/system32"))
        throw std::runtime_error("no template prefix at " TUNNIX_WINE_TEMPLATE
                                 ": the wine_prefix fixture (test e2e.wine.prefix_setup) makes it");
    if (!fs::is_regular_file(TUNNIX_WIN64_SCR))
        throw std::runtime_error(TUNNIX_WIN64_SCR " is missing: build the win64 preset first");

    // mkdtemp replaces the XXXXXX, so sessions running in parallel get separate directories. dir_
    // is set before any later step can throw, so clean_up still finds it.
    char templ[] = "/tmp/tunnix-wine-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    prefix_ = dir_ + "/prefix";
    log_ = dir_ + "/log.txt";

    // The system DLLs are never written: hard links. Everything else is copied, because wine
    // rewrites the registry and profile files in place.
    const std::string t = TUNNIX_WINE_TEMPLATE;
    const std::string big[] = {"drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs"};
    std::string excludes;
    for (const std::string& b : big) excludes += " --exclude=./" + b;
    // A tar pipe copies everything but the large system directories. The excludes begin with ./
    // because archiving "." names every member that way.
    shell("mkdir -p " + quote(prefix_) + " && tar -C " + quote(t) + excludes + " -cf - . | tar -C " +
              quote(prefix_) + " -xf -",
          log_);
    for (const std::string& b : big)
        if (fs::exists(t + "/" + b)) shell("cp -al " + quote(t + "/" + b) + " " + quote(prefix_ + "/" + b), log_);
    fs::copy_file(TUNNIX_WIN64_SCR, prefix_ + "/drive_c/tunnix.scr");

    // Xvfb picks a free display and tells its number on descriptor 3.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // With -displayfd 3, Xvfb writes the display number it picked, followed by a newline, to
    // descriptor 3, which spawn connects to the pipe's write end.
    xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                   std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24", "-dpi", "120", "-br",
                   "-nolisten", "tcp"},
                  {"PATH=/usr/bin:/bin"}, log_, fds[1]);
    // The parent closes its own write end so that read reports end of file if Xvfb exits without
    // writing, rather than blocking for ever.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Throwing here makes the constructor's catch stop xvfb_ and remove the directory.
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
}

WineSession::~WineSession() { clean_up(); }

void WineSession::clean_up() {
    for (Child& c : started_) stop(c);
    if (!prefix_.empty() && fs::exists(prefix_)) {
        // wineserver -k kills the session's wine processes and -w waits for the server to exit, so
        // nothing under the prefix is still in use when the tree is removed.
        run({kWineDir + "/wineserver", "-k"}, env(), milliseconds(20000));
        run({kWineDir + "/wineserver", "-w"}, env(), milliseconds(20000));
    }
    stop(xvfb_);
    if (!dir_.empty()) {
        // A test may have made a file immutable; lift that before removing the tree.
        run({"/bin/sh", "-c", "chattr -R -i " + quote(dir_) + " 2>/dev/null"}, {"PATH=/usr/bin:/bin"},
            milliseconds(20000));
        // If TUNNIX_E2E_KEEP is set, the directory is kept for inspection. Errors from remove_all
        // are ignored so that the destructor never throws.
        if (getenv("TUNNIX_E2E_KEEP") == nullptr) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
    }
}

// WINEDEBUG=-all silences wine's debug output; the DLL overrides turn off mscoree, mshtml,
// winemenubuilder and winedbg for this prefix.
std::vector<std::string> WineSession::env() const {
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

std::vector<std::string> WineSession::saver_argv(const std::string& arguments) const {
    std::vector<std::string> argv = {kWineDir + "/wine64", "C:\\tunnix.scr"};
    // wine joins its arguments with blanks to make the Windows command line.
    size_t at = 0;
    // Splits on single blanks and skips the empty pieces that repeated blanks leave; for example,
    // "/p 1234" gives "/p" and "1234", and "" adds nothing.
    while (at < arguments.size()) {
        size_t blank = arguments.find(' ', at);
        if (blank == std::string::npos) blank = arguments.size();
        if (blank > at) argv.push_back(arguments.substr(at, blank - at));
        at = blank + 1;
    }
    return argv;
}

Child WineSession::start_saver(const std::string& arguments) {
    // The child is kept in started_ so that clean_up can stop it; the caller gets its own Child
    // for the same pid.
    started_.push_back(spawn(saver_argv(arguments), env(), log_));
    return started_.back();
}

std::optional<int> WineSession::wine(const std::vector<std::string>& args, milliseconds timeout) {
    std::vector<std::string> argv = {kWineDir + "/wine64"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env(), timeout, log_);
}

std::optional<Image> WineSession::screenshot() {
    // Cycles through four file names, shot0 to shot3, so repeated polling reuses files instead of
    // adding new ones.
    const std::string path = dir_ + "/shot" + std::to_string(shots_++ % 4) + ".ppm";
    // ImageMagick's import captures the root window as 8-bit PPM, the only format load_ppm
    // accepts.
    auto code = run({"import", "-display", display_, "-window", "root", "-depth", "8", "ppm:" + path},
                    {"PATH=/usr/bin:/usr/local/bin:/bin", "HOME=" + dir_}, milliseconds(20000), log_);
    if (!code || *code != 0) return std::nullopt;
    return load_ppm(path);
}

bool WineSession::save_trimmed_png(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    // -trim cuts the uniform (black) border, +repage drops the leftover canvas offset, and -strip
    // removes metadata from the PNG.
    auto code = run({"/bin/sh", "-c",
                     "import -display " + display_ + " -window root -depth 8 ppm:- | convert ppm:- -trim +repage -strip png:" +
                         quote(path)},
                    {"PATH=/usr/bin:/usr/local/bin:/bin", "HOME=" + dir_}, milliseconds(20000), log_);
    return code && *code == 0;
}

bool WineSession::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto code = run(argv, {"PATH=/usr/bin:/bin", "DISPLAY=" + display_, "XAUTHORITY=/dev/null"}, milliseconds(10000),
                    log_);
    return code && *code == 0;
}

bool WineSession::wait_for_window(const std::string& title, milliseconds timeout) {
    // The title is used as a pattern anchored with ^ and $, so only the exact title matches;
    // xdotool search exits non-zero while no window is found, so the poll keeps going until one is
    // visible.
    return wait_until([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}); }, timeout,
                      milliseconds(100));
}

}  // namespace e2e
