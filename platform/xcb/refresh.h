#pragma once
// What the X server says of the display the saver shows on, for the frame pacer
// (saver/frame_pacer.h): the refresh of the monitor under a part of the screen, from its RandR
// mode (dot clock / (htotal * vtotal)), and whether the display is showing at all: not while
// the server's own screen saver is on (MIT-SCREEN-SAVER, told by its notify events), nor while
// DPMS has the monitor in standby, suspend or off (asked with DPMSInfo; the server tells no one).
// A server without an extension answers as a display that is on, of unknown refresh.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>

#include "platform/xcb/x_display.h"

namespace tunnix::xcb {

// The refresh period of a mode; 0 when the mode does not say (Xvfb's modes have no clock).
// An interlaced mode shows a field each half frame, a double-scanned one each line twice.
std::chrono::nanoseconds mode_refresh_period(uint32_t dot_clock, uint32_t htotal, uint32_t vtotal, uint32_t mode_flags);

class DisplayPower {
public:
    explicit DisplayPower(xcb_connection_t* c, xcb_window_t root);

    // The refresh period of the monitor whose area holds the centre of `area` (root pixels);
    // 0 when no monitor does or its mode has no clock.
    std::chrono::nanoseconds refresh_period(const PixelArea& area) const;

    // Asks for the screen saver's notify events and reads its state and DPMS's once.
    void watch();
    // Takes the screen saver's notify event; true when it was one.
    bool handle(const xcb_generic_event_t* event);
    // Asks DPMS again (a round trip); nothing where the server has no DPMS.
    void poll_dpms();
    bool has_dpms() const { return dpms_; }

    bool screen_saver_on() const { return screen_saver_on_; }
    bool dpms_off() const { return dpms_off_; }
    bool display_on() const { return !screen_saver_on_ && !dpms_off_; }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    uint8_t saver_event_ = 0;  // the screen saver's notify event; 0 without the extension
    bool dpms_ = false;
    bool screen_saver_on_ = false;
    bool dpms_off_ = false;
};

}  // namespace tunnix::xcb
