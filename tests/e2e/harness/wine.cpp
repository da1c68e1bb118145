#include "wine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tunnix::e2e {

namespace fs = std::filesystem;

namespace {

const std::string kWineDir = "/usr/lib/wine";

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void shell(const std::string& command, const std::string& log, std::chrono::milliseconds timeout = 120s) {
    const RunResult r = run({"/bin/sh", "-c", command}, base_env(), timeout, log);
    if (!r.finished || r.exit_code != 0) throw std::runtime_error("failed: " + command);
}

bool template_ready(const fs::path& t) {
    // make_prefix.sh marks a template once it has checked it (a 32-bit system too, where the
    // kernel can run one).
    return fs::is_regular_file(t / "drive_c/windows/system32/kernel32.dll") &&
           fs::is_regular_file(t / "tunnix-template-ready");
}

// The ctest fixture wine_prefix makes the template once per run; a test binary run by hand
// makes it here, once, under a lock.
void ensure_template() {
    const fs::path t = TUNNIX_WINE_TEMPLATE;
    if (template_ready(t)) return;
    fs::create_directories(t.parent_path());
    const int lock = ::open((t.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the template prefix");
    try {
        if (!template_ready(t)) shell(quote(TUNNIX_MAKE_PREFIX) + " " + quote(t.string()), {}, 600s);
    } catch (...) {
        ::close(lock);
        throw;
    }
    ::close(lock);
    if (!template_ready(t)) throw std::runtime_error("the template prefix was not made: see make_prefix.sh's output");
}

}  // namespace

WineSession::WineSession(WineArch arch, const std::string& display, int dpi)
    : arch_(arch), dir_("tunnix-wine"), prefix_(dir_.path() / "prefix"), display_(display),
      log_((dir_.path() / "log.txt").string()) {
    const fs::path scr = arch == WineArch::Win64 ? TUNNIX_WIN64_SCR : TUNNIX_WIN32_SCR;
    if (!fs::is_regular_file(scr)) throw std::runtime_error(scr.string() + " is missing: build its preset first");
    ensure_template();

    // The system DLLs are never written: hard links. Everything else is copied, because wine
    // rewrites the registry and profile files in place.
    const std::string t = TUNNIX_WINE_TEMPLATE;
    const std::string big[] = {"drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs"};
    std::string excludes;
    for (const std::string& b : big) excludes += " --exclude=./" + b;
    shell("mkdir -p " + quote(prefix_.string()) + " && tar -C " + quote(t) + excludes + " -cf - . | tar -C " +
              quote(prefix_.string()) + " -xf -",
          log_);
    for (const std::string& b : big)
        if (fs::exists(t + "/" + b))
            shell("cp -al " + quote(t + "/" + b) + " " + quote((prefix_ / b).string()), log_);
    // Wine finds a prefix's server by the folder's device and inode number, and a folder made
    // now may reuse the number of one just deleted, here or by any other run on the machine.
    // A server still ending there would take this prefix's programs for its own: it is ended
    // and waited for before the first program starts.
    run({kWineDir + "/wineserver", "-k"}, env(), 20s, log_);
    wait_for_server(120s);
    fs::copy_file(scr, prefix_ / "drive_c" / "tunnix.scr");
    if (dpi != 120 && !wine({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                             "/d", std::to_string(dpi), "/f"},
                            120s))
        throw std::runtime_error("cannot set the prefix's DPI");
}

WineSession::~WineSession() {
    run({kWineDir + "/wineserver", "-k"}, env(), 20s, log_);
    wait_for_server(20s);
    // TUNNIX_E2E_WINE_LOGS names a folder that keeps every session's log, for a run that looks
    // into a rare failure or counts how often a path was taken.
    if (const char* keep = std::getenv("TUNNIX_E2E_WINE_LOGS")) {
        std::error_code ignored;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "session";
        for (char& c : name)
            if (c == '/') c = '_';
        fs::copy_file(log_, fs::path(keep) / (name + "." + dir_.path().filename().string() + ".log"), ignored);
    }
    // A failing case shows what wine and the program said (the program's trace included).
    if (::testing::Test::HasFailure()) {
        const std::string said = read_file(log_).value_or("");
        constexpr size_t kShown = 6000;
        std::cout << "wine's log, " << (said.size() > kShown ? "its end" : "whole") << ":\n"
                  << (said.size() > kShown ? said.substr(said.size() - kShown) : said) << std::endl;
    }
}

Env WineSession::env() const {
    return base_env({
        "HOME=" + dir_.path().string(),
        "WINEPREFIX=" + prefix_.string(),
        // The program's trace (OutputDebugString) lands in the session's log, where the harness
        // reads when a window is ready, beside wine's own errors (a desktop process that failed
        // to start, a driver that did not load), which a failing case shows; TUNNIX_E2E_WINEDEBUG
        // asks wine for more channels, for a run that looks into a failure.
        std::string("WINEDEBUG=-all,err+all,+debugstr") +
            (std::getenv("TUNNIX_E2E_WINEDEBUG") ? std::string(",") + std::getenv("TUNNIX_E2E_WINEDEBUG") : ""),
        "WINEARCH=win64",
        "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d",
        "DISPLAY=" + display_,
        "XAUTHORITY=/dev/null",
    });
}

std::string WineSession::loader() const { return kWineDir + (arch_ == WineArch::Win64 ? "/wine64" : "/wine"); }

std::vector<std::string> WineSession::saver_argv(const std::string& arguments) const {
    std::vector<std::string> argv = {loader(), "C:\\tunnix.scr"};
    // wine joins its arguments with blanks to make the Windows command line.
    size_t at = 0;
    while (at < arguments.size()) {
        size_t blank = arguments.find(' ', at);
        if (blank == std::string::npos) blank = arguments.size();
        if (blank > at) argv.push_back(arguments.substr(at, blank - at));
        at = blank + 1;
    }
    return argv;
}

bool WineSession::wine(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {loader()};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run(argv, env(), timeout, log_);
    return r.finished && r.exit_code == 0;
}

void WineSession::wait_for_server(std::chrono::milliseconds timeout) {
    run({kWineDir + "/wineserver", "-w"}, env(), timeout, log_);
}

}  // namespace tunnix::e2e
