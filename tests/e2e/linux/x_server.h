#pragma once
// One Xvfb for one test: a free display number (Xvfb picks it, -displayfd), a screen size,
// Xft.dpi set with xrdb, and what the tests look at on it: screenshots (ImageMagick's
// import), the pointer's picture (XFixes), the windows and the focus (Xlib), input (xdotool).
// The server and everything the test started on it go when the object goes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

typedef struct _XDisplay Display;

namespace tunnix::e2e {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool operator==(const Rect&) const = default;
};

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

    // The root window as it is now.
    Image screenshot(const std::filesystem::path& scratch) const;
    // Saves a part of the screen as a PNG.
    bool save_png(const std::filesystem::path& file, const Rect& part) const;

    // The pointer's current picture has no visible pixel.
    bool pointer_hidden() const;
    // Mapped top-level windows.
    std::vector<TopLevel> windows() const;
    std::optional<TopLevel> window_titled(const std::string& title) const;
    // The top-level window that holds the keyboard focus (0: none).
    unsigned long focus_top_level() const;
    // The close request a window manager sends (WM_DELETE_WINDOW).
    void request_close(unsigned long window) const;

    // Counts the windows created from now on (any client).
    void watch_window_creation();
    int windows_created();

    // xdotool with these arguments; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args) const;

    Env env(const Env& extra = {}) const { Env e = extra; e.push_back("DISPLAY=" + display_); return base_env(e); }

private:
    Process xvfb_;
    std::string display_;
    int width_;
    int height_;
    Display* x_ = nullptr;
    int created_ = 0;
};

}  // namespace tunnix::e2e
