#pragma once
// One Xvfb for one test: a free display number (Xvfb picks it and tells it on -displayfd, so
// runs side by side never collide), a screen size, a black root, Xft.dpi set with xrdb, and
// what the tests look at on it: screenshots (XGetImage), the pointer's picture (XFixes), the
// windows and the focus (Xlib), input (xdotool). The server goes when the object goes, and a
// test that dies takes it along.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"
#include "wait.h"

typedef struct _XDisplay Display;

namespace tunnix::e2e {

struct TopLevel {
    unsigned long id = 0;
    std::string title;
    Rect geometry;
};

class XServer {
public:
    XServer(int width, int height, int dpi);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The root window as it is now; empty when the server did not answer.
    Image screenshot() const;
    // Saves a part of the screen as a PNG.
    bool save_png(const std::filesystem::path& file, const Rect& part) const;

    // The pointer's current picture has no visible pixel, or there is no current picture.
    bool pointer_hidden() const;
    // Mapped top-level windows.
    std::vector<TopLevel> windows() const;
    std::optional<TopLevel> window_titled(const std::string& title) const;
    // Polls until a window with this title is mapped.
    std::optional<TopLevel> wait_for_window(const std::string& title, milliseconds timeout) const;
    // The top-level window that holds the keyboard focus (0: none).
    unsigned long focus_top_level() const;
    // The close request a window manager sends (WM_DELETE_WINDOW).
    void request_close(unsigned long window) const;

    // Counts the windows created and the top-level windows mapped from now on (any client).
    void watch_window_creation();
    int windows_created();
    int windows_mapped();

    // xdotool with these arguments; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args) const;

    Env env(const Env& extra = {}) const { Env e = extra; e.push_back("DISPLAY=" + display_); return base_env(e); }

private:
    Process xvfb_;
    std::string display_;
    int width_;
    int height_;
    Display* x_ = nullptr;
    void count_events();
    int created_ = 0;
    int mapped_ = 0;
};

}  // namespace tunnix::e2e
