#pragma once
// One throwaway Windows machine for a hardening test: the end-to-end tests' wine session (a
// copy of the run's template prefix, tunnix.scr at C:\, a private Xvfb), with the pointer
// resting in the middle of the screen: without a window manager the keyboard goes to the window
// under it.

#include <string>

#include "wine_session.h"

namespace tunnix::hardening {

class WineMachine : public e2e::WineSession {
public:
    WineMachine(int screen_width, int screen_height) : WineSession(screen_width, screen_height) {
        xdotool({"mousemove", std::to_string(screen_width / 2), std::to_string(screen_height / 2)});
    }
};

}  // namespace tunnix::hardening
