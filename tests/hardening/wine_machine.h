#pragma once
// One throwaway Windows machine for a hardening test: a copy of the run's template wine prefix
// (made by the end-to-end tests' fixture), tunnix.scr at C:\, and a private Xvfb. Unlike the
// end-to-end tests' session it hands out the environment, so that a test can start many copies
// of the program through its own launcher (all at the same moment, for instance).

#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "screen.h"

namespace tunnix::hardening {

class WineMachine {
public:
    WineMachine(int screen_width, int screen_height);
    ~WineMachine();
    WineMachine(const WineMachine&) = delete;
    WineMachine& operator=(const WineMachine&) = delete;

    std::string control_ini() const { return prefix_ + "/drive_c/windows/control.ini"; }
    std::vector<std::string> env() const;
    // wine64 running C:\tunnix.scr with these arguments.
    std::vector<std::string> saver_argv(const std::vector<std::string>& arguments) const;
    e2e::Child start(const std::vector<std::string>& arguments);

    std::optional<e2e::Image> screenshot();
    bool xdotool(const std::vector<std::string>& args);
    bool window_shown(const std::string& title);

private:
    std::string dir_, prefix_, display_, log_;
    e2e::Child xvfb_;
    std::vector<e2e::Child> started_;
};

}  // namespace tunnix::hardening
