#pragma once
// One throwaway Windows machine for one test: a copy of the run's template wine prefix, a
// private Xvfb screen, and tunnix.scr copied to C:\. Everything it started is stopped and its
// directory removed when it goes, whatever the test's outcome.

#include <string>
#include <vector>

#include "process.h"
#include "screen.h"

namespace e2e {

class WineSession {
public:
    WineSession(int screen_width, int screen_height);
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // The Windows directory of the prefix, as a Linux path.
    std::string windows_dir() const { return prefix_ + "/drive_c/windows"; }
    std::string control_ini() const { return windows_dir() + "/control.ini"; }
    std::string work_dir() const { return dir_; }

    // The environment every wine program of this session runs in.
    std::vector<std::string> env() const;
    // wine64 running "C:\tunnix.scr" with the given argument text, for a caller's own launcher.
    std::vector<std::string> saver_argv(const std::string& arguments) const;
    // Starts "C:\tunnix.scr" with the given argument text.
    Child start_saver(const std::string& arguments);
    // Runs a wine program (e.g. taskkill) to its end.
    std::optional<int> wine(const std::vector<std::string>& args, milliseconds timeout);

    std::optional<Image> screenshot();
    // Saves the current screen, cut to what is not black, as a PNG.
    bool save_trimmed_png(const std::string& path);
    // xdotool with this session's display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args);
    // Polls until a visible window with exactly this title exists.
    bool wait_for_window(const std::string& title, milliseconds timeout);

private:
    void set_up(int screen_width, int screen_height);
    void clean_up();

    std::string dir_;
    std::string prefix_;
    std::string display_;
    std::string log_;
    Child xvfb_;
    std::vector<Child> started_;
    int shots_ = 0;
};

}  // namespace e2e
