#pragma once
// The saver's window on the layer shell: a connection of its own to the compositor (made
// when the layer is opened, to learn whether the compositor has the layer shell), one
// overlay surface per output (without the layer shell, one full-screen xdg_toplevel each), the box drawn into the primary output's buffers, and the loop
// that delivers the compositor's input, the timer and the music to the form.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/media_player.h"
#include "platform/wayland/layer.h"
#include "runtime/pointer_input.h"
#include "runtime/runtime.h"
#include "runtime/visible_part.h"

struct wl_display;

namespace tunnix::wayland {

class SaverWindow final : public Window {
public:
    // Connects and looks for the layer shell or xdg-shell, each round trip bounded
    // (round_trip.h). Nothing, with why and its reason, when there is no compositor, it does
    // not answer or it offers neither.
    // cursor_hidden: whether the pointer's image is to be taken away where it enters.
    static std::unique_ptr<SaverWindow> connect(Runtime& rt, std::function<bool()> cursor_hidden, std::string* why,
                                                Refusal* refusal);
    ~SaverWindow() override;
    SaverWindow(const SaverWindow&) = delete;
    SaverWindow& operator=(const SaverWindow&) = delete;

    // The form's on_load, then the surfaces shown and the loop run until the window has gone.
    // Once only.
    void show_modal(Form& form);
    // Every pending event, then returns.
    void yield();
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
    // Every tick is drawn here; the commit waits for the compositor's frame callback.
    bool frame_wanted(std::string_view) override { return true; }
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
