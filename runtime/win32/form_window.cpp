/*
 * Wraps one form on Win32 as a Window. The constructor makes one Control for each table entry, in
 * table order, and builds either the saver or the dialog window; show then starts the enabled
 * timers. Events reach the form through tick, close_requested and key_down. The Window methods
 * find a control by name and act on its child window or, for the saver's picture box, on the
 * shared drawing surface. destroyed_ marks a window that is gone or was never made.
 */
#include "runtime/win32/form_window.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "runtime/units.h"
#include "runtime/win32/win_runtime.h"

namespace tunnix::win32 {

FormWindow::FormWindow(WinRuntime& rt, Form& form) : rt_(rt), form_(form), desc_(form.desc()) {
    // Reserving up front means no reallocation while filling, and controls_[i] always matches
    // desc_.controls[i], the index that tick receives.
    controls_.reserve(desc_.controls.size());
    for (const ControlDesc& d : desc_.controls) {
        Control c;
        c.desc = &d;
        c.interval_ms = d.interval_ms;
        controls_.push_back(std::move(c));
    }
    if (is_saver())
        build_saver();
    else
        build_dialog();
    if (!hwnd_) destroyed_ = true;  // no window could be made: the modal display returns at once
}

FormWindow::~FormWindow() {
    // Teardown runs in a fixed order: first the timers, then the window, then the media controls,
    // then the fonts and icons this window created.
    for (Control& c : controls_) c.timer.reset();
    destroy();
    for (Control& c : controls_) c.media.reset();
    if (dialog_font_) DeleteObject(dialog_font_);
    if (title_font_) DeleteObject(title_font_);
    for (HICON icon : {icon_big_, icon_small_, icon_picture_})
        if (icon) DestroyIcon(icon);
}

void FormWindow::show() {
    if (is_saver())
        show_saver();
    else
        show_dialog();
    for (Control& c : controls_)
        if (c.timer && c.desc->enabled) c.timer->start(c.interval_ms);
    shown_ = true;
}

void FormWindow::destroy() {
    // A second call only sets destroyed_ again, and a window that was never made is only marked as
    // gone.
    if (!destroyed_ && hwnd_) DestroyWindow(hwnd_);  // WM_DESTROY marks it destroyed
    destroyed_ = true;
}

bool FormWindow::pre_translate(MSG& msg) {
    // The saver takes no dialog keys. For the dialog, IsDialogMessage handles Tab, Enter, Esc and
    // access keys, and a true answer means the caller must not dispatch the message again.
    if (is_saver() || destroyed_ || !hwnd_) return false;
    return IsDialogMessageA(hwnd_, &msg) != FALSE;
}

// Linear search by table name, where the first match wins. An unknown name gives null, and each
// caller then does nothing or reads zero.
FormWindow::Control* FormWindow::find(std::string_view name) {
    for (Control& c : controls_)
        if (c.desc->name == name) return &c;
    return nullptr;
}

FormWindow::Control* FormWindow::find(HWND hwnd) {
    for (Control& c : controls_)
        if (c.hwnd && c.hwnd == hwnd) return &c;
    return nullptr;
}

int32_t FormWindow::slider_position(std::string_view slider) {
    Control* c = find(slider);
    return c && c->hwnd ? static_cast<int32_t>(SendMessageA(c->hwnd, TBM_GETPOS, 0, 0)) : 0;
}

void FormWindow::set_slider_position(std::string_view slider, int32_t position) {
    if (Control* c = find(slider); c && c->hwnd) SendMessageA(c->hwnd, TBM_SETPOS, TRUE, position);
}

int16_t FormWindow::check_state(std::string_view box) {
    Control* c = find(box);
    if (!c || !c->hwnd) return 0;
    switch (SendMessageA(c->hwnd, BM_GETCHECK, 0, 0)) {
        case BST_CHECKED: return 1;
        case BST_INDETERMINATE: return 2;
        default: return 0;
    }
}

void FormWindow::set_check_state(std::string_view box, int16_t state) {
    Control* c = find(box);
    if (!c || !c->hwnd) return;
    const WPARAM check = state == 1 ? BST_CHECKED : state == 2 ? BST_INDETERMINATE : BST_UNCHECKED;
    SendMessageA(c->hwnd, BM_SETCHECK, check, 0);
}

BoxGeometry FormWindow::control_geometry(std::string_view control) {
    Control* c = find(control);
    if (!c) return {};
    const float tx = rt_.twips_per_pixel_x(), ty = rt_.twips_per_pixel_y();
    // Reading converts the stored pixels back, not the twips that were set. At 15 twips a pixel,
    // 100 twips becomes 7 pixels and reads back as 105.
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
    // In the saver, a picture box is placed through place_display_box. Any other control that has
    // a window is moved, and repainted, by MoveWindow.
    if (c->desc->kind == ControlKind::PictureBox && is_saver()) {
        place_display_box(*c);
    } else if (c->hwnd) {
        MoveWindow(c->hwnd, int(c->left), int(c->top), int(c->width), int(c->height), TRUE);
    }
}

void FormWindow::set_tab_stop(std::string_view control, bool tab_stop) {
    Control* c = find(control);
    if (!c || !c->hwnd) return;  // the display box is no window: it can never hold the focus
    LONG_PTR style = GetWindowLongPtrA(c->hwnd, GWL_STYLE);
    style = tab_stop ? (style | WS_TABSTOP) : (style & ~LONG_PTR(WS_TABSTOP));
    SetWindowLongPtrA(c->hwnd, GWL_STYLE, style);
}

Surface FormWindow::picture_surface(std::string_view box) {
    Control* c = find(box);
    // Every picture box in the saver gets the same shared surface, while the dialog's boxes and
    // unknown names get an empty one.
    if (!c || !is_saver() || c->desc->kind != ControlKind::PictureBox) return {};
    return surface_.surface();
}

void FormWindow::repaint(std::string_view box) {
    Control* c = find(box);
    if (!c || !is_saver() || !hwnd_ || destroyed_) return;
    HDC dc = GetDC(hwnd_);
    surface_.blit(dc);
    ReleaseDC(hwnd_, dc);
}

void FormWindow::set_timer_interval(std::string_view timer, int32_t interval_ms) {
    Control* c = find(timer);
    if (!c || !c->timer) return;
    // Before the window shows this only replaces the table's interval: the timer starts in show().
    c->interval_ms = interval_ms;
    if (shown_ && c->desc->enabled) c->timer->start(interval_ms);
}

void FormWindow::set_media_file_name(std::string_view control, std::string_view path) {
    if (Control* c = find(control); c && c->media) c->media->set_file_name(path);
}

void FormWindow::media_command(std::string_view control, std::string_view command) {
    if (Control* c = find(control); c && c->media) c->media->command(command, hwnd_);
}

void FormWindow::tick(WPARAM index) {
    // A stray index, a control without a timer, or a window that is gone drops the tick, so a late
    // message reaches no handler.
    if (index >= controls_.size() || !controls_[index].timer || destroyed_) return;
    Control& c = controls_[index];
    form_.on_timer(*this, c.desc->name);
    // Only now may the next tick be posted: ticks never nest and never pile up.
    if (c.timer) c.timer->tick_done();
}

void FormWindow::close_requested() {
    // The form sets cancel to a nonzero value to keep the window open. Zero destroys it, which
    // marks it gone and lets the modal display return.
    int16_t cancel = 0;
    form_.on_unload(*this, cancel);
    if (cancel == 0) destroy();
}

void FormWindow::key_down(WPARAM key) {
    form_.on_key_down(*this, static_cast<int16_t>(key), shift_state());
}

// A negative GetKeyState value means the key is down now. Shift adds 1, Ctrl 2 and Alt 4, so
// Ctrl+Alt gives 6.
int16_t FormWindow::shift_state() const {
    int16_t shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) shift |= 1;
    if (GetKeyState(VK_CONTROL) < 0) shift |= 2;
    if (GetKeyState(VK_MENU) < 0) shift |= 4;
    return shift;
}

}  // namespace tunnix::win32
