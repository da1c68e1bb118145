#pragma once
// A throwaway Windows machine under wine: a copy of the run's template prefix (made once per
// run, after the 32-bit loader is installed, by make_prefix.sh), with tunnix.scr at C:\. The
// copy's wine server is ended and the copy removed when the object goes.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "process.h"

namespace tunnix::e2e {

enum class WineArch { Win64, Win32 };

class WineSession {
public:
    // display: the X server the programs show on. dpi: the Windows logical DPI.
    WineSession(WineArch arch, const std::string& display, int dpi);
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // The Windows directory of the prefix, as a Linux path; control.ini lives there.
    std::filesystem::path windows_dir() const { return prefix_ / "drive_c" / "windows"; }
    // The environment every wine program of this session runs in.
    Env env() const;
    // The loader for the build's bitness: wine64, or the 32-bit wine.
    std::string loader() const;
    // The loader running "C:\tunnix.scr" with the argument text (split at blanks).
    std::vector<std::string> saver_argv(const std::string& arguments) const;
    // Runs a Windows program of the prefix (taskkill, reg) to its end; true when it exited 0.
    bool wine(const std::vector<std::string>& args, std::chrono::milliseconds timeout);
    // Waits until the session's wine server has ended, which writes back what it holds.
    void wait_for_server(std::chrono::milliseconds timeout);
    const std::string& log() const { return log_; }

private:
    WineArch arch_;
    TempDir dir_;
    std::filesystem::path prefix_;
    std::string display_;
    std::string log_;
};

}  // namespace tunnix::e2e
