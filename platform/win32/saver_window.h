#pragma once
// The saver window: a black, borderless, topmost popup over the whole primary screen, with the
// display box as a rectangle drawn from a DIB section, and black popups over other monitors
// whose input counts as the saver's own. When the screen changes size or monitors come and go,
// the window and the popups follow and the form lays itself out again. Ticks are drawn no
// faster than the box's monitor refreshes, and not at all while the system says the display
// is off (then the timer slows down).

#include <windows.h>

#include <optional>
#include <vector>

#include "runtime/pointer_input.h"
#include "saver/frame_pacer.h"
#include "platform/win32/display_surface.h"
#include "platform/win32/form_window.h"

namespace tunnix::win32 {

// Posted once the window shows: the first pointer report (pointer_input.h).
inline constexpr UINT kFirstPointerMessage = WM_APP + 2;

class SaverWindow final : public FormWindow {
public:
    SaverWindow(WinRuntime& rt, Form& form);
    ~SaverWindow() override;

    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;
    bool show_enlarged(std::string_view box, const IndexedPicture& picture, int32_t width, int32_t height) override;
    // Paced to the refresh of the monitor the display box is on; nothing while the display is off.
    bool frame_wanted(std::string_view box) override;

private:
    void show_window() override;
    void place_windowless(Control& c) override;
    int32_t timer_interval(int32_t form_interval_ms) const override;
    // Asks the monitor under the display box for its refresh rate and paces to it.
    void read_refresh_rate();
    // The console display state: 0 off, 1 on, 2 dimmed (still showing).
    void display_state_changed(DWORD state);
    void report_pointer(HWND from, LPARAM position, WPARAM buttons);
    void cover_other_monitors();
    // Covers the primary screen as it is now; on a new size the form lays out again. The
    // monitors' black popups are made again when the size changed or `monitors_changed`.
    void follow_screen(bool monitors_changed);
    LRESULT message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT blank_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK blank_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    std::vector<HWND> blanks_;  // black windows over the other monitors
    DisplaySurface surface_;
    int32_t client_width_ = 0, client_height_ = 0;
    PointerInput pointer_;
    bool activated_ = false;  // the window has had the activation since it showed
    FramePacer pacer_;
    std::optional<DWORD> hertz_read_;  // the box's monitor's rate, as last read
    HPOWERNOTIFY power_notify_ = nullptr;  // the console display state's notifications
};

}  // namespace tunnix::win32
