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

#include "files.h"
#include "image.h"
#include "process.h"
#include "wait.h"

typedef struct _XDisplay Display;

namespace tunnix::e2e {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct TopLevel {
    unsigned long id = 0;
    std::string title;
    Rect geometry;
    bool input_only = false;  // draws nothing
};

// Which server: Xvfb, or Xorg on its dummy driver with one 60 Hz mode of the screen's size (a
// monitor whose refresh RandR reports, as a real one's is; Xvfb's modes have no clock).
enum class XServerKind { Xvfb, XorgDummy60Hz };

class XServer {
public:
    // largest: the size the screen may grow to later (set_screen_size); Xvfb's screen never
    // grows past the size it started with, so it starts at this size and shrinks at once.
    // depth: bits a pixel of the screen (8: a colour-mapped display).
    XServer(int width, int height, int dpi, ScreenSize largest = {}, int depth = 24,
            XServerKind kind = XServerKind::Xvfb);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Changes the screen's size as a user does, with xrandr (RandR), up to the largest size
    // the server started with; true when the server took it.
    bool set_screen_size(int width, int height);
    // Gives the desktop (the root window) a colour of its own, so that wherever a window does
    // not cover the screen shows.
    void paint_desktop(uint32_t rgb) const;

    // The root window as it is now, in the screen's pixels (pixel_masks); empty when the server
    // did not answer.
    Image screenshot() const;
    // Where the screen's pixels keep each channel.
    ChannelMasks pixel_masks() const;
    // Saves a part of the screen as a PNG.
    bool save_png(const std::filesystem::path& file, const Rect& part) const;

    // The pointer's current picture has no visible pixel, or there is no current picture.
    bool pointer_hidden() const;
    // Mapped top-level windows, from the bottom of the stack to its top.
    std::vector<TopLevel> windows() const;
    // A window with this title is viewable, at any depth (a window manager's frame holds it).
    bool shows_window_titled(const std::string& title) const;
    std::optional<TopLevel> window_titled(const std::string& title) const;
    // Polls until a window with this title is mapped.
    std::optional<TopLevel> wait_for_window(const std::string& title, milliseconds timeout) const;
    // The top-level window that holds the keyboard focus (0: none).
    unsigned long focus_top_level() const;
    // The window a top-level window says it belongs to (WM_TRANSIENT_FOR); 0: none.
    unsigned long transient_for(unsigned long window) const;
    // The close request a window manager sends (WM_DELETE_WINDOW).
    void request_close(unsigned long window) const;

    // Counts the windows created and the top-level windows mapped from now on (any client).
    void watch_window_creation();
    int windows_created();
    int windows_mapped();

    // The server's own screen saver (the one `xset s` sets): its idle time in seconds before it
    // comes on, and whether it is on now.
    void set_screen_saver_timeout(int seconds) const;
    bool screen_saver_on() const;

    // `xset` with these arguments (`s activate`, `s reset`); true when it succeeded.
    bool xset(const std::vector<std::string>& args) const;

    // xdotool with these arguments; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args) const;

    Env env(const Env& extra = {}) const { Env e = extra; e.push_back("DISPLAY=" + display_); return base_env(e); }

private:
    Process xvfb_;
    std::optional<TempDir> xorg_dir_;  // the dummy server's configuration and log
    std::string display_;
    int width_;
    int height_;
    Display* x_ = nullptr;
    void count_events();
    int created_ = 0;
    int mapped_ = 0;
};

}  // namespace tunnix::e2e
