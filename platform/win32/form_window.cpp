/*
 * Holds what both native windows share. One Control is built per entry of the form's table, and
 * controls are found by name. The form's calls on sliders, check boxes, geometry, tab stops,
 * timers and media go to the native control by Win32 messages, or to the control's FrameTimer or
 * MciPlayer. Derived windows create the HWND in show_window and pass ticks, close requests and key
 * presses to tick, close_requested and key_down, which call the form's handlers. Timers run only
 * between show() and destroy(), and a name that is not in the table is traced and otherwise
 * ignored.
 */
#include "platform/win32/form_window.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "runtime/trace.h"
#include "runtime/units.h"
#include "platform/win32/dialog_window.h"
#include "platform/win32/saver_window.h"
#include "platform/win32/win_runtime.h"

namespace tunnix::win32 {

// NoneMaximized gets the saver window; every other frame, FixedDialogNoControlBox included, falls
// through to the dialog.
std::unique_ptr<FormWindow> make_window(WinRuntime& rt, Form& form) {
    switch (form.desc().frame) {
        case FormFrame::NoneMaximized: return std::make_unique<SaverWindow>(rt, form);
        case FormFrame::FixedDialogNoControlBox: break;
    }
    return std::make_unique<DialogWindow>(rt, form);
}

FormWindow::FormWindow(WinRuntime& rt, Form& form) : rt_(rt), form_(form), desc_(form.desc()) {
    // Each control's position in controls_ equals its position in the table, so a timer's control
    // index, posted as the tick's wParam, finds it again in tick().
    controls_.reserve(desc_.controls.size());
    for (const ControlDesc& d : desc_.controls) {
        Control c;
        // The pointer goes into the form's own table, which the window reads for the whole of its
        // life.
        c.desc = &d;
        c.interval_ms = d.interval_ms;
        controls_.push_back(std::move(c));
    }
}

FormWindow::~FormWindow() { teardown(); }

void FormWindow::teardown() {
    // Timers are stopped before the window goes, so no tick is posted to a destroyed window; media
    // players are released only after it.
    for (Control& c : controls_) c.timer.reset();
    destroy();
    for (Control& c : controls_) c.media.reset();
}

void FormWindow::show() {
    show_window();
    shown_ = true;
    restart_timers();
}

void FormWindow::restart_timers() {
    // Before show() or after destroy() this does nothing, so a timer never runs on a hidden or
    // destroyed window.
    if (!shown_ || destroyed_) return;
    for (Control& c : controls_)
        if (c.timer && c.desc->enabled) c.timer->start(timer_interval(c.interval_ms));
}

void FormWindow::destroy() {
    // destroyed_ is set even with no window, so a second call does nothing and a window that was
    // never made also counts as destroyed.
    if (!destroyed_ && hwnd_) DestroyWindow(hwnd_);  // WM_DESTROY marks it destroyed
    destroyed_ = true;
}

void FormWindow::window_made(const char* what) {
    if (hwnd_) return;
    trace(std::string("window: could not make the ") + what + " (CreateWindowEx error " +
          std::to_string(GetLastError()) + ")");
    destroyed_ = true;  // the modal display returns at once
}

void* FormWindow::attach(HWND hwnd, UINT msg, LPARAM lp) {
    // lpCreateParams is the pointer handed to CreateWindowEx. Messages that arrive before
    // WM_NCCREATE read the window's initial user data, which is zero, so they get null.
    if (msg == WM_NCCREATE) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
        return nullptr;  // DefWindowProc handles WM_NCCREATE itself
    }
    return reinterpret_cast<void*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

FormWindow::Control* FormWindow::find(std::string_view name) {
    for (Control& c : controls_)
        if (c.desc->name == name) return &c;
    trace("window: no control named \"" + std::string(name) + "\" in " + std::string(desc_.name));
    return nullptr;
}

int32_t FormWindow::slider_position(std::string_view slider) {
    Control* c = find(slider);
    // An unknown name, or a control with no native window, reads as position 0.
    return c && c->hwnd ? static_cast<int32_t>(SendMessageA(c->hwnd, TBM_GETPOS, 0, 0)) : 0;
}

void FormWindow::set_slider_position(std::string_view slider, int32_t position) {
    if (Control* c = find(slider); c && c->hwnd) SendMessageA(c->hwnd, TBM_SETPOS, TRUE, position);
}

CheckState FormWindow::check_state(std::string_view box) {
    Control* c = find(box);
    // An unknown or windowless control reads as Cleared.
    if (!c || !c->hwnd) return CheckState::Cleared;
    return check_state_of(SendMessageA(c->hwnd, BM_GETCHECK, 0, 0));
}

void FormWindow::set_check_state(std::string_view box, CheckState state) {
    Control* c = find(box);
    if (!c || !c->hwnd) return;
    SendMessageA(c->hwnd, BM_SETCHECK, button_check_of(state), 0);
}

BoxGeometry FormWindow::control_geometry(std::string_view control) {
    Control* c = find(control);
    if (!c) return {};
    // Converts pixels back to twips by multiplying. For example, at 15 twips per pixel a control
    // 100 pixels wide reports 1500 twips.
    const float tx = rt_.twips_per_pixel_x(), ty = rt_.twips_per_pixel_y();
    auto back = [](int64_t pixels, float tpp) { return static_cast<float>(pixels) * tpp; };
    return {back(c->left, tx), back(c->top, ty), back(c->width, tx), back(c->height, ty)};
}

void FormWindow::set_control_geometry(std::string_view control, BoxGeometry twips) {
    Control* c = find(control);
    if (!c) return;
    const float tx = rt_.twips_per_pixel_x(), ty = rt_.twips_per_pixel_y();
    c->left = twips_to_pixels(twips.left, tx);
    c->top = twips_to_pixels(twips.top, ty);
    c->width = std::max(twips_to_pixels(twips.width, tx), 0);  // no negative sizes
    c->height = std::max(twips_to_pixels(twips.height, ty), 0);
    // Native controls are moved and repainted at once; the windowless display box is handed to the
    // derived window to place.
    if (c->hwnd)
        MoveWindow(c->hwnd, int(c->left), int(c->top), int(c->width), int(c->height), TRUE);
    else
        place_windowless(*c);
}

void FormWindow::set_tab_stop(std::string_view control, bool tab_stop) {
    Control* c = find(control);
    if (!c || !c->hwnd) return;  // the display box is no window: it can never hold the focus
    LONG_PTR style = GetWindowLongPtrA(c->hwnd, GWL_STYLE);
    style = tab_stop ? (style | WS_TABSTOP) : (style & ~LONG_PTR(WS_TABSTOP));
    SetWindowLongPtrA(c->hwnd, GWL_STYLE, style);
}

Surface FormWindow::picture_surface(std::string_view) { return {}; }

void FormWindow::repaint(std::string_view) {}

void FormWindow::set_timer_interval(std::string_view timer, int32_t interval_ms) {
    Control* c = find(timer);
    if (!c || !c->timer) return;
    // Before the window shows this only replaces the table's interval: the timer starts in show().
    c->interval_ms = interval_ms;
    // A timer that is already running is restarted at the new interval, because start() first
    // stops the old event.
    if (shown_ && c->desc->enabled) c->timer->start(timer_interval(interval_ms));
}

void FormWindow::set_media_file_name(std::string_view control, std::string_view path) {
    if (Control* c = find(control); c && c->media) c->media->set_file_name(path);
}

void FormWindow::media_command(std::string_view control, MediaCommand command) {
    if (Control* c = find(control); c && c->media) c->media->command(command, hwnd_);
}

void FormWindow::tick(WPARAM index) {
    // The index comes from the posted tick's wParam. Ticks for an index out of range, for a
    // control without a timer, or arriving after destroy() are ignored without calling the form.
    if (index >= controls_.size() || !controls_[index].timer || destroyed_) return;
    Control& c = controls_[index];
    form_.on_timer(*this, c.desc->name);
    // Only now may the next tick be posted: ticks never nest and never pile up.
    if (c.timer) c.timer->tick_done();
}

void FormWindow::close_requested() {
    // The form's unload handler may set cancel to a nonzero value, which keeps the window open.
    int16_t cancel = 0;
    form_.on_unload(*this, cancel);
    if (cancel == 0) destroy();
}

// The virtual key is passed as a 16-bit code, together with the modifier keys held when the
// message was made.
void FormWindow::key_down(WPARAM key) { form_.on_key_down(*this, static_cast<int16_t>(key), shift_state()); }

ShiftKeys FormWindow::shift_state() const {
    ShiftKeys shift = ShiftKeys::None;
    // GetKeyState is negative while the key is down.
    if (GetKeyState(VK_SHIFT) < 0) shift |= ShiftKeys::Shift;
    if (GetKeyState(VK_CONTROL) < 0) shift |= ShiftKeys::Ctrl;
    if (GetKeyState(VK_MENU) < 0) shift |= ShiftKeys::Alt;
    return shift;
}

CheckState check_state_of(LRESULT button_check) {
    switch (button_check) {
        case BST_CHECKED: return CheckState::Ticked;
        case BST_INDETERMINATE: return CheckState::Greyed;
        // BST_UNCHECKED, and any value not listed above, reads as Cleared.
        default: return CheckState::Cleared;
    }
}

WPARAM button_check_of(CheckState state) {
    switch (state) {
        case CheckState::Ticked: return BST_CHECKED;
        case CheckState::Greyed: return BST_INDETERMINATE;
        default: return BST_UNCHECKED;
    }
}

}  // namespace tunnix::win32
