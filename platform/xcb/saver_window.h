#pragma once
// The saver window on X: black, borderless, exactly over the primary monitor, with the display
// box put 1:1 from the one frame buffer (shm_frame.h); where the primary monitor is not the
// whole root window, a black cover under it spans the root (the other monitors, and any part
// of the screen no monitor shows), its input counting as the window's own. Both are
// override-redirect, so no window manager moves or frames them, and they keep themselves above
// every other window: whenever a window is mapped, restacked or reparented onto the root above
// them they raise themselves again (never over another copy of the saver, and at most 20 times
// a second against a program that does the same). Every key, click and pointer movement
// anywhere goes to the form's handlers: the window grabs keyboard and pointer once it is up
// (asking again every 20 ms while the server refuses). When the monitors change (a new size,
// one added or removed, another primary) the window and the cover follow them and the form
// lays itself out again (on_resize).
//
// In module mode the window is a child of the owner's window, its size, selecting no input:
// clicks, keys and the pointer's look stay the owner's. It follows the owner's size
// (ConfigureNotify); the owner or the window destroyed (DestroyNotify) ends the process.

#include <xcb/xcb.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/media_player.h"
#include "platform/xcb/shm_frame.h"
#include "platform/xcb/x_display.h"
#include "runtime/control_geometry.h"
#include "runtime/pointer_input.h"
#include "runtime/runtime.h"
#include "runtime/visible_part.h"
#include "saver/frame_pacer.h"

namespace tunnix::xcb {

class XcbRuntime;

using Clock = std::chrono::steady_clock;

class SaverWindow final : public Window {
public:
    // owner 0: the full-screen saver; else the module's window inside owner, of size area.
    SaverWindow(XcbRuntime& rt, Form& form, xcb_window_t owner, PixelArea area);
    ~SaverWindow() override;
    SaverWindow(const SaverWindow&) = delete;
    SaverWindow& operator=(const SaverWindow&) = delete;

    Form& form() { return form_; }
    // Runs on_load.
    void load();
    // After on_load: maps the window (and the covers), grabs the input, starts the timers.
    void show();
    bool gone() const { return gone_; }

    void handle(const xcb_generic_event_t* event);
    // Monitors changed, seen in events handled since the last call: follow them.
    void after_events();
    // A close request from outside (the window manager's, SIGTERM): on_unload, then gone.
    void close_request();
    void media_done(const std::string& control, int16_t code);
    // Runs the timers that are due; returns the next deadline.
    Clock::time_point run_due_timers(Clock::time_point now);
    // A timer of the layer's own, beside the form's.
    void add_timer(int32_t interval_ms, std::function<void()> tick);
    void apply_cursor();

    template <class Handler>
    void deliver(Handler&& handler) {
        if (!gone_) handler();
    }

    int32_t slider_position(std::string_view) override { return 0; }
    void set_slider_position(std::string_view, int32_t) override {}
    CheckState check_state(std::string_view) override { return CheckState::Cleared; }
    void set_check_state(std::string_view, CheckState) override {}
    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    void set_tab_stop(std::string_view, bool) override {}
    bool frame_wanted(std::string_view box) override;
    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;
    void set_timer_interval(std::string_view timer, int32_t interval_ms) override;
    void set_media_file_name(std::string_view control, std::string_view path) override;
    void media_command(std::string_view control, MediaCommand command) override;

private:
    struct Timer {
        Clock::duration interval{};
        Clock::time_point next{};
        bool active = false;
        std::function<void()> tick;
    };
    const ControlDesc* control(std::string_view name) const;
    bool is_display_box(std::string_view control) const;
    PixelBox to_pixels(BoxGeometry twips) const;
    BoxGeometry to_twips(const PixelBox& pixels) const;
    xcb_window_t make_window(xcb_window_t parent, const PixelArea& area, bool top_level, bool takes_focus);
    void update_surface();
    void try_grab();
    void first_pointer_report();
    void key_pressed(const xcb_key_press_event_t* event);
    void button_pressed();
    void button_released();
    void pointer_moved(int32_t root_x, int32_t root_y, uint16_t state);
    void follow_monitors();
    void follow_size(int32_t width, int32_t height);
    void make_covers(const std::vector<PixelArea>& areas);
    static std::vector<PixelArea> cover_areas(const Monitors& monitors);
    void raise();
    bool ours(xcb_window_t w) const;
    bool another_saver(xcb_window_t w);
    // Raises the windows again when another has come above them.
    void keep_on_top();
    void went();
    posix::MediaPlayer* media(std::string_view control);

    XcbRuntime& rt_;
    XDisplay& x_;
    xcb_connection_t* c_;
    Form& form_;
    xcb_window_t owner_;
    PixelArea area_;              // the window, in root (or owner) pixels
    xcb_window_t window_ = 0;
    std::vector<xcb_window_t> covers_;
    std::vector<PixelArea> covered_;
    float twips_per_pixel_x_;
    float twips_per_pixel_y_;
    PixelBox box_;                // the display box, relative to the window
    VisiblePart part_;            // its part inside the window
    std::unique_ptr<ShmFrame> frame_;
    FramePacer pacer_;
    std::map<std::string, Timer, std::less<>> timers_;
    std::vector<Timer> own_timers_;
    std::map<std::string, std::unique_ptr<posix::MediaPlayer>, std::less<>> media_;
    ControlGeometry plain_geometry_;
    PointerInput pointer_;
    bool keyboard_grabbed_ = false;
    bool pointer_grabbed_ = false;
    bool grab_retry_ = false;
    bool cursor_blank_ = false;
    bool monitors_changed_ = false;
    bool restack_check_ = false;             // a window beside ours changed: is ours still on top?
    std::deque<Clock::time_point> raises_;   // the raises of the last second
    bool shown_ = false;
    bool gone_ = false;
    xcb_atom_t wm_protocols_ = 0;
    xcb_atom_t wm_delete_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
    uint8_t keysyms_per_code_ = 0;
    uint8_t first_keycode_ = 0;
};

}  // namespace tunnix::xcb
