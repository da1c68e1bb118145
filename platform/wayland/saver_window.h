#pragma once
// The saver's window on the layer shell: on the runtime's connection to the compositor, what
// the compositor offers (asked when the layer is opened, to learn whether it has the layer
// shell), one overlay surface per output (without the layer shell, one full-screen
// xdg_toplevel each), the box drawn into the primary output's buffers, and the form's timers
// and media controls. The runtime's loop reads the connection and hands the window what came.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/event_loop.h"
#include "platform/posix/tick_timers.h"
#include "platform/wayland/layer.h"
#include "runtime/pointer_input.h"
#include "runtime/runtime.h"
#include "runtime/visible_part.h"

struct wl_display;

namespace tunnix::wayland {

class SaverWindow final : public Window, public posix::LoopWindow {
public:
    // Looks on display (connected at `at`) for the layer shell or xdg-shell, each round trip
    // bounded (round_trip.h). Nothing, with why and its reason, when the compositor does not
    // answer or offers neither. Its media completions go to loop.
    // cursor_hidden: whether the pointer's image is to be taken away where it enters.
    static std::unique_ptr<SaverWindow> open(Runtime& rt, wl_display* display, posix::EventLoop& loop,
                                             std::function<bool()> cursor_hidden, std::string_view at,
                                             std::string* why, Refusal* refusal);
    ~SaverWindow() override;
    SaverWindow(const SaverWindow&) = delete;
    SaverWindow& operator=(const SaverWindow&) = delete;

    // A surface on every output and, once the primary one's size is known, the form's on_load.
    // Once only.
    void load(Form& form);
    // After on_load: the surfaces shown black, the form's timers started.
    void show();
    bool gone() const;
    // The connection failed: the window has gone with it.
    bool lost() const;

    // The loop's side: after each dispatch, act on what the listeners recorded; a failed
    // connection; the timers to run.
    void after_events();
    void connection_lost();
    posix::TickTimers& timers();
    void close_request() override;
    void media_done(const std::string& control, int16_t code) override;
    // The compositor has the layer shell (else the saver is a full-screen window).
    bool on_layer_shell() const;

    // The primary output in device pixels (0 before any output is known).
    int32_t screen_width() const;
    int32_t screen_height() const;

    // Window
    int32_t slider_position(std::string_view) override { return 0; }
    void set_slider_position(std::string_view, int32_t) override {}
    CheckState check_state(std::string_view) override { return CheckState::Cleared; }
    void set_check_state(std::string_view, CheckState) override {}
    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    void set_tab_stop(std::string_view, bool) override {}
    // False while the primary output is off (the output power protocol says so) or its last
    // frame has not been taken (the compositor's frame callback).
    bool frame_wanted(std::string_view box) override;
    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;
    void set_timer_interval(std::string_view timer, int32_t interval_ms) override;
    void set_media_file_name(std::string_view control, std::string_view path) override;
    void media_command(std::string_view control, MediaCommand command) override;

    struct Impl;

private:
    explicit SaverWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tunnix::wayland
