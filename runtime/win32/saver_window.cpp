// The saver window: a black, borderless, topmost popup over the whole primary screen, with the
// display box as a rectangle drawn from a DIB section, and black popups over other monitors.
#include <windows.h>
#include <windowsx.h>
#include <mmsystem.h>

#include "runtime/units.h"
#include "runtime/win32/form_window.h"
#include "runtime/win32/win_runtime.h"

namespace tunnix::win32 {

namespace {
// Window class names registered once per module instance; one for the saver window, one for the
// blank monitor covers.
constexpr const char* kSaverClass = "TunnixSaver";
constexpr const char* kBlankClass = "TunnixSaverBlank";

// If a class of that name is already registered for the instance it is left as is, so a second
// saver window reuses it; the black brush makes unpainted areas black.
void register_class(HINSTANCE instance, const char* name, WNDPROC proc) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExA(instance, name, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
}

struct MonitorList {
    std::vector<RECT> others;  // every monitor except the primary one
};

// Called once per monitor with the MonitorList passed through the LPARAM; returning TRUE keeps
// enumeration going, and a monitor whose info cannot be read is skipped.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY))
        reinterpret_cast<MonitorList*>(list)->others.push_back(info.rcMonitor);
    return TRUE;
}

// Left, right and middle map to bits 1, 2 and 4; left and middle together give 5.
int16_t button_state(WPARAM keys) {
    return int16_t(((keys & MK_LBUTTON) ? 1 : 0) | ((keys & MK_RBUTTON) ? 2 : 0) | ((keys & MK_MBUTTON) ? 4 : 0));
}
}  // namespace

// Passing this as the creation parameter is what lets saver_proc and blank_proc find the object
// from WM_NCCREATE on.
void FormWindow::build_saver() {
    const HINSTANCE instance = rt_.instance();
    register_class(instance, kSaverClass, &FormWindow::saver_proc);
    register_class(instance, kBlankClass, &FormWindow::blank_proc);

    // The primary screen's pixel size doubles as the client size used for painting, the maximized
    // size and the surface placement.
    client_width_ = GetSystemMetrics(SM_CXSCREEN);
    client_height_ = GetSystemMetrics(SM_CYSCREEN);
    // Created hidden at its final place and size, so it appears maximized at once.
    hwnd_ = CreateWindowExA(WS_EX_TOPMOST, kSaverClass, std::string(desc_.caption).c_str(), WS_POPUP | WS_MAXIMIZE,
                            0, 0, client_width_, client_height_, nullptr, nullptr, instance, this);

    // The loop index becomes the timer's wParam in kTickMessage, so tick() finds the control by
    // position in controls_; the vector must keep its order afterwards.
    for (size_t i = 0; i < controls_.size(); ++i) {
        Control& c = controls_[i];
        switch (c.desc->kind) {
            case ControlKind::Timer:
                c.timer = std::make_unique<FrameTimer>(hwnd_, kTickMessage, i);
                break;
            case ControlKind::MediaControl:
                c.media = std::make_unique<MciPlayer>();
                break;
            case ControlKind::PictureBox:
                // The picture box is placed through the same path as later geometry changes, from
                // the form's rect.
                set_control_geometry(c.desc->name, {float(c.desc->rect.left), float(c.desc->rect.top),
                                                    float(c.desc->rect.width), float(c.desc->rect.height)});
                break;
            default:
                break;
        }
    }

    MonitorList monitors;
    EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    // Each blank covers one non-primary monitor and is owned by the saver window; a blank that
    // fails to create is simply left out.
    for (const RECT& r : monitors.others) {
        HWND blank = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kBlankClass, "", WS_POPUP, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, hwnd_, nullptr, instance, this);
        if (blank) blanks_.push_back(blank);
    }
}

// Blanks are shown without activation first so that activation ends on the saver window, and
// UpdateWindow paints it at once instead of waiting for the queue.
void FormWindow::show_saver() {
    for (HWND blank : blanks_) ShowWindow(blank, SW_SHOWNOACTIVATE);
    ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
    UpdateWindow(hwnd_);
    // Every key must reach this window: it takes the activation and the focus.
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    SetFocus(hwnd_);
    // The system reports the pointer when a window appears under it (wine does too). Where no
    // such report has come shortly after, one is made from the pointer's position.
    SetTimer(hwnd_, kFirstPointerTimer, kFirstPointerWaitMs, nullptr);
}

void FormWindow::place_display_box(Control& c) {
    surface_.place(c.left, c.top, c.width, c.height, client_width_, client_height_);
    // Before the window is visible no invalidation is needed, since its first paint draws the new
    // placement anyway.
    if (hwnd_ && IsWindowVisible(hwnd_)) InvalidateRect(hwnd_, nullptr, FALSE);
}

// Coordinates are read signed, so positions on blanks left of or above the primary screen map to
// negative client values; setting pointer_reported_ makes the first-pointer timer do nothing.
void FormWindow::report_pointer(HWND from, LPARAM position, WPARAM keys) {
    POINT p{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    if (from != hwnd_) MapWindowPoints(from, hwnd_, &p, 1);
    pointer_reported_ = true;
    int16_t shift = shift_state();
    form_.on_pointer_move(*this, button_state(keys), shift, pixels_to_twips(p.x, rt_.twips_per_pixel_x()),
                          pixels_to_twips(p.y, rt_.twips_per_pixel_y()));
}

// WM_GETMINMAXINFO arrives before WM_NCCREATE, so until the pointer is stored messages go to
// DefWindowProcA; WM_NCCREATE itself goes there too so creation proceeds.
LRESULT CALLBACK FormWindow::saver_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self || msg == WM_NCCREATE) return DefWindowProcA(hwnd, msg, wp, lp);
    return self->saver_message(hwnd, msg, wp, lp);
}

LRESULT CALLBACK FormWindow::blank_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self || msg == WM_NCCREATE) return DefWindowProcA(hwnd, msg, wp, lp);
    return self->blank_message(hwnd, msg, wp, lp);
}

LRESULT FormWindow::saver_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel: no black flash over the frame
        // The box area is excluded before the black fill, so each pixel is drawn once, then the
        // clip is removed so the blit can cover the box.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            const RECT& box = surface_.visible();
            ExcludeClipRect(dc, box.left, box.top, box.right, box.bottom);
            RECT all{0, 0, client_width_, client_height_};
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            SelectClipRgn(dc, nullptr);
            surface_.blit(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_GETMINMAXINFO: {
            // Maximized means the whole primary screen, taskbar included.
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            info->ptMaxPosition = {0, 0};
            info->ptMaxSize = {client_width_, client_height_};
            return 0;
        }
        case WM_MOUSEMOVE:
            report_pointer(hwnd, lp, wp);
            return 0;
        case WM_TIMER:
            // Only the first-pointer timer is handled here; any other timer id falls through to
            // DefWindowProcA.
            if (wp != kFirstPointerTimer) break;
            KillTimer(hwnd, kFirstPointerTimer);
            if (!pointer_reported_) {
                POINT p;
                // The synthetic report carries no buttons, since no button message has been seen.
                if (GetCursorPos(&p) && ScreenToClient(hwnd, &p)) report_pointer(hwnd, MAKELPARAM(p.x, p.y), 0);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // Shared with the blanks, whose button messages are forwarded here, so a press on one
            // monitor and release on another still make a click.
            button_down_ = true;
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // A press and its release over the window make a click; a held button does nothing.
            if (button_down_) {
                button_down_ = false;
                form_.on_click(*this, desc_.name);
            }
            return 0;
        case WM_KEYDOWN:
        // System keys are taken too, so Alt and F10 reach key_down as well; the character messages
        // that follow are swallowed.
        case WM_SYSKEYDOWN:
            key_down(wp);
            return 0;
        case WM_CHAR:
        case WM_SYSCHAR:
            return 0;
        case WM_SYSCOMMAND:
            // No menu to enter and no second saver to start; a close request goes ahead.
            if ((wp & 0xFFF0) == SC_KEYMENU || (wp & 0xFFF0) == SC_SCREENSAVE) return 0;
            break;
        case WM_CLOSE:
            close_requested();
            return 0;
        case WM_DESTROY:
            // Timers are stopped so no ticks arrive for a window being torn down, and the blanks
            // go with it.
            destroyed_ = true;
            for (Control& c : controls_)
                if (c.timer) c.timer->stop();
            for (HWND blank : blanks_) DestroyWindow(blank);
            blanks_.clear();
            return 0;
        case kTickMessage:
            tick(wp);
            return 0;
        case MM_MCINOTIFY:
            // Every media player is offered the notification; a negative completion code means it
            // was not that player's.
            for (Control& c : controls_) {
                if (!c.media) continue;
                const int16_t code = c.media->completion_code(wp, lp);
                if (code >= 0) form_.on_media_done(*this, c.desc->name, code);
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT FormWindow::blank_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // the focus stays on the saver window
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
        case WM_SYSCHAR:
            // Positions are taken relative to the saver window, so moves across monitors compare.
            if (msg == WM_MOUSEMOVE) {
                report_pointer(hwnd, lp, wp);
                return 0;
            }
            // Buttons and keys on a blank are handled as if they came to the saver window, sharing
            // its click and key state.
            return saver_message(hwnd_, msg, wp, lp);
        case WM_CLOSE:
            // Posted rather than handled here so every close goes through the saver window's
            // close_requested.
            PostMessageA(hwnd_, WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace tunnix::win32
