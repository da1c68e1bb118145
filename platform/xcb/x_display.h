#pragma once
// The X connection the native layer runs on, and what it reads from the server: the logical
// DPI, the monitors (RandR), the atoms it names, a blank pointer.

#include <xcb/xcb.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tunnix::xcb {

struct PixelArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PixelArea&) const = default;
};

// The primary monitor and the others, in root window pixels, and the root window itself,
// which the monitors need not tile.
struct Monitors {
    PixelArea primary;
    std::vector<PixelArea> others;
    PixelArea screen;
    bool operator==(const Monitors&) const = default;
};

class XDisplay {
public:
    // Connects to $DISPLAY; check connected().
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool connected() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }

    // Xft.dpi from the server's resources, as the toolkits read it; 96 without it.
    float logical_dpi();
    // The monitors as RandR reports them (the primary one first in its rules), or the whole
    // root window where the server has no RandR 1.5.
    Monitors monitors();
    // Asks for the events that tell of monitors and screen sizes changing; the first byte of
    // RandR's events (0 without RandR).
    uint8_t watch_monitors();
    bool is_monitor_event(uint8_t response_type) const;

    xcb_atom_t atom(std::string_view name);
    // A pointer with no visible pixel, made once.
    xcb_cursor_t blank_cursor();

    // Sets a window's property to 8-bit text or 32-bit values.
    void set_text(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::string_view text);
    void set_values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const uint32_t* values, uint32_t count);

private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    xcb_cursor_t blank_cursor_ = 0;
    uint8_t randr_event_base_ = 0;
    bool randr_monitors_ = false;
    bool randr_known_ = false;
    void query_randr();
};

}  // namespace tunnix::xcb
