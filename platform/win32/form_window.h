#pragma once
// What both native windows share: the form's table, the delivery of events to its handlers,
// the timers, the media control and the close from outside. SaverWindow (saver_window.h)
// and DialogWindow (dialog_window.h) build the window itself.

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/form.h"
#include "runtime/runtime.h"
#include "platform/win32/frame_timer.h"
#include "platform/win32/mci_player.h"

namespace tunnix::win32 {

class WinRuntime;

// A timer tick, posted by FrameTimer (wParam: the timer's control index).
inline constexpr UINT kTickMessage = WM_APP + 1;

// BM_GETCHECK's answer as a check state, and a check state as BM_SETCHECK's argument.
CheckState check_state_of(LRESULT button_check);
WPARAM button_check_of(CheckState state);

class FormWindow : public Window {
public:
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    // Makes the window visible (after on_load), then starts its timers.
    void show();
    void destroy();
    bool destroyed() const { return destroyed_; }
    // False when the system would not make the window (the trace says why).
    bool made() const { return hwnd_ != nullptr; }
    // Keyboard pre-processing (the dialog's IsDialogMessage); true when it took the message.
    virtual bool pre_translate(MSG&) { return false; }

    int32_t slider_position(std::string_view slider) override;
    void set_slider_position(std::string_view slider, int32_t position) override;
    CheckState check_state(std::string_view box) override;
    void set_check_state(std::string_view box, CheckState state) override;
    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    void set_tab_stop(std::string_view control, bool tab_stop) override;
    // Every tick is drawn: this layer does not yet know when the display can show one.
    bool frame_wanted(std::string_view) override { return true; }
    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;
    void set_timer_interval(std::string_view timer, int32_t interval_ms) override;
    void set_media_file_name(std::string_view control, std::string_view path) override;
    void media_command(std::string_view control, MediaCommand command) override;

protected:
    struct Control {
        const ControlDesc* desc = nullptr;
        HWND hwnd = nullptr;  // null for the display box, the timer, the media control and the clip
        int id = 0;
        // Pixels relative to the client area; 64-bit so that huge boxes cannot overflow.
        int64_t left = 0, top = 0, width = 0, height = 0;
        int32_t interval_ms = 0;  // timers
        std::unique_ptr<FrameTimer> timer;
        std::unique_ptr<MciPlayer> media;
    };

    FormWindow(WinRuntime& rt, Form& form);

    virtual void show_window() = 0;
    // A control without a native window has moved (the saver's display box).
    virtual void place_windowless(Control&) {}
    // The interval a timer runs at when its form asks for form_interval_ms (the saver slows
    // it while the display is off).
    virtual int32_t timer_interval(int32_t form_interval_ms) const { return form_interval_ms; }
    // Starts the shown window's enabled timers again at timer_interval.
    void restart_timers();

    // Every derived destructor calls this first, while its own part still handles messages.
    void teardown();
    // After CreateWindowEx: on failure, says why to the trace and leaves the window destroyed.
    void window_made(const char* what);

    Control* find(std::string_view name);
    // Stores `self` with the window on WM_NCCREATE and returns what was stored.
    static void* attach(HWND hwnd, UINT msg, LPARAM lp);

    // Events every window shares.
    void tick(WPARAM index);
    void close_requested();
    void key_down(WPARAM key);
    ShiftKeys shift_state() const;

    WinRuntime& rt_;
    Form& form_;
    const FormDesc& desc_;
    HWND hwnd_ = nullptr;
    bool destroyed_ = false;
    bool shown_ = false;
    std::vector<Control> controls_;
};

// The window for the form's frame: the saver or the dialog.
std::unique_ptr<FormWindow> make_window(WinRuntime& rt, Form& form);

}  // namespace tunnix::win32
