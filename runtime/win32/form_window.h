#pragma once
// A native window built from a form table, delivering its events to the form's handlers.
// FormFrame::NoneMaximized becomes the saver window (saver_window.cpp), and
// FormFrame::FixedDialogNoControlBox the setup dialog (dialog_window.cpp).

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/form.h"
#include "runtime/runtime.h"
#include "runtime/win32/display_surface.h"
#include "runtime/win32/frame_timer.h"
#include "runtime/win32/mci_player.h"

namespace tunnix::win32 {

class WinRuntime;

// A timer tick, posted by FrameTimer (wParam: the timer's control index).
inline constexpr UINT kTickMessage = WM_APP + 1;
// The one-shot check that the pointer's first position has been reported.
inline constexpr UINT_PTR kFirstPointerTimer = 1;
inline constexpr UINT kFirstPointerWaitMs = 250;

class FormWindow final : public Window {
public:
    FormWindow(WinRuntime& rt, Form& form);
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    // Makes the window visible (after on_load), starts its timers and takes the focus.
    void show();
    void destroy();
    bool destroyed() const { return destroyed_; }
    // Keyboard pre-processing for the dialog (IsDialogMessage); true when it took the message.
    bool pre_translate(MSG& msg);

    int32_t slider_position(std::string_view slider) override;
    void set_slider_position(std::string_view slider, int32_t position) override;
    int16_t check_state(std::string_view box) override;
    void set_check_state(std::string_view box, int16_t state) override;
    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    void set_tab_stop(std::string_view control, bool tab_stop) override;
    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;
    void set_timer_interval(std::string_view timer, int32_t interval_ms) override;
    void set_media_file_name(std::string_view control, std::string_view path) override;
    void media_command(std::string_view control, std::string_view command) override;

private:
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

    Control* find(std::string_view name);
    Control* find(HWND hwnd);
    bool is_saver() const { return desc_.frame == FormFrame::NoneMaximized; }

    // saver_window.cpp
    void build_saver();
    void show_saver();
    void place_display_box(Control& c);
    void report_pointer(HWND from, LPARAM position, WPARAM buttons);
    LRESULT saver_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT blank_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK saver_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK blank_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // dialog_window.cpp
    void build_dialog();
    void show_dialog();
    HWND create_dialog_control(Control& c);
    LRESULT dialog_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // form_window.cpp: events every frame shares.
    void tick(WPARAM index);
    void close_requested();
    void key_down(WPARAM key);
    int16_t shift_state() const;

    WinRuntime& rt_;
    Form& form_;
    const FormDesc& desc_;
    HWND hwnd_ = nullptr;
    bool destroyed_ = false;
    bool shown_ = false;
    std::vector<Control> controls_;

    // Saver.
    std::vector<HWND> blanks_;  // black windows over the other monitors
    DisplaySurface surface_;
    int32_t client_width_ = 0, client_height_ = 0;
    bool pointer_reported_ = false;
    bool button_down_ = false;

    // Dialog.
    HFONT dialog_font_ = nullptr;
    HFONT title_font_ = nullptr;
    HICON icon_big_ = nullptr;
    HICON icon_small_ = nullptr;
    HICON icon_picture_ = nullptr;
};

}  // namespace tunnix::win32
