/*
 * Runs the saver's full-screen window: a topmost popup over the primary screen, plus black popups
 * over every other monitor whose mouse and key messages are handled as the saver's own. The
 * constructor registers both window classes and creates the window hidden. It then gives each
 * timer control a FrameTimer and each media control an MciPlayer, covers the other monitors, and
 * subscribes to display power notices. show_window must come next: it shows the popups and the
 * window and takes the focus. Each tick calls follow_screen before tick, and the refresh rate and
 * display state feed pacer_, which frame_wanted and timer_interval consult. WM_DESTROY stops the
 * timers and destroys the popups.
 */
#include "platform/win32/saver_window.h"

#include <windows.h>
#include <windowsx.h>
#include <mmsystem.h>

#include <cstring>
#include <string>

#include "runtime/trace.h"
#include "runtime/units.h"
#include "saver/refresh_rate.h"
#include "platform/win32/win_runtime.h"

namespace tunnix::win32 {

namespace {
constexpr const char* kSaverClass = "TunnixSaver";
constexpr const char* kBlankClass = "TunnixSaverBlank";

void register_class(HINSTANCE instance, const char* name, WNDPROC proc) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    // A class already registered in this instance keeps its first registration, so a second
    // SaverWindow reuses it instead of failing in RegisterClassExA.
    if (GetClassInfoExA(instance, name, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
}

// Wrapped in a struct so a single pointer to it can travel through EnumDisplayMonitors' LPARAM.
struct MonitorList {
    std::vector<RECT> others;  // every monitor except the primary one
};

// Returns TRUE every time so the enumeration visits all monitors; a monitor whose info cannot be
// read is skipped, and the primary one is left out because the saver window itself covers it.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoA(monitor, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY))
        reinterpret_cast<MonitorList*>(list)->others.push_back(info.rcMonitor);
    return TRUE;
}

// Only the left, right and middle buttons are mapped, so a move with only an X button held reports
// Buttons::None.
Buttons button_state(WPARAM keys) {
    Buttons buttons = Buttons::None;
    if (keys & MK_LBUTTON) buttons |= Buttons::Left;
    if (keys & MK_RBUTTON) buttons |= Buttons::Right;
    if (keys & MK_MBUTTON) buttons |= Buttons::Middle;
    return buttons;
}
}  // namespace

SaverWindow::SaverWindow(WinRuntime& rt, Form& form) : FormWindow(rt, form) {
    const HINSTANCE instance = rt_.instance();
    register_class(instance, kSaverClass, &SaverWindow::proc);
    register_class(instance, kBlankClass, &SaverWindow::blank_proc);

    // These must be set before CreateWindowExA, because the WM_GETMINMAXINFO sent during creation
    // answers with them.
    client_width_ = GetSystemMetrics(SM_CXSCREEN);
    client_height_ = GetSystemMetrics(SM_CYSCREEN);
    // Created hidden at its final place and size, so it appears maximized at once.
    hwnd_ = CreateWindowExA(WS_EX_TOPMOST, kSaverClass, std::string(desc_.caption).c_str(), WS_POPUP | WS_MAXIMIZE,
                            0, 0, client_width_, client_height_, nullptr, nullptr, instance, this);
    window_made("saver window");
    // If creation failed, nothing more is set up: no timers, players, popups or power notices.
    if (!hwnd_) return;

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
                set_control_geometry(c.desc->name, {float(c.desc->rect.left), float(c.desc->rect.top),
                                                    float(c.desc->rect.width), float(c.desc->rect.height)});
                break;
            default:
                break;
        }
    }

    // The popups are made here but shown only by show_window, or at once if the window is already
    // shown.
    cover_other_monitors();
    // The system sends the display's state at once and then on each change.
    power_notify_ = RegisterPowerSettingNotification(hwnd_, &GUID_CONSOLE_DISPLAY_STATE, DEVICE_NOTIFY_WINDOW_HANDLE);
    // Without the subscription, display_state_changed is never called, so the pacer keeps its
    // starting display state.
    if (!power_notify_)
        trace("pacing: no display power notifications (error " + std::to_string(GetLastError()) +
              "): drawn whether the display is on or off");
}

// A failed monitor or mode query leaves hertz at 0, which is still handed to the pacer.
void SaverWindow::read_refresh_rate() {
    const RECT& box = surface_.visible();
    MONITORINFOEXA monitor{};
    monitor.cbSize = sizeof(monitor);
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    DWORD hertz = 0;
    if (GetMonitorInfoA(MonitorFromRect(&box, MONITOR_DEFAULTTOPRIMARY), &monitor) &&
        EnumDisplaySettingsA(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode))
        hertz = mode.dmDisplayFrequency;
    // hertz_read_ is empty on the first call, so the first read always sets a period. Later, an
    // unchanged rate (60 then 60 again) returns here without a trace; 60 then 144 sets a new
    // period.
    if (hertz_read_ && *hertz_read_ == hertz) return;
    hertz_read_ = hertz;
    const FramePacer::Period period = refresh_period(hertz);
    pacer_.set_refresh_period(period);
    const std::string device = monitor.szDevice;
    // A positive period caps drawing at one picture per refresh; a zero period draws every tick.
    if (period.count() > 0)
        trace("pacing: " + device + " refreshes at " + std::to_string(hertz) + " Hz: a picture a refresh at most");
    else
        trace("pacing: " + device + " says no refresh rate (" + std::to_string(hertz) + "): every tick is drawn");
}

bool SaverWindow::frame_wanted(std::string_view box) {
    Control* c = find(box);
    // Names that are not a known picture box are always drawn; only the picture box is paced,
    // against the current clock time.
    if (!c || c->desc->kind != ControlKind::PictureBox) return true;
    return pacer_.frame_wanted(FramePacer::TimePoint::clock::now());
}

// The pacer picks the interval, which is how the timer slows while the display is off.
int32_t SaverWindow::timer_interval(int32_t form_interval_ms) const { return pacer_.timer_interval_ms(form_interval_ms); }

void SaverWindow::display_state_changed(DWORD state) {
    // Any nonzero state, including 2 (dimmed), counts as on. When the pacer reports no change,
    // such as the first notice repeating the current state, nothing is traced or restarted.
    if (!pacer_.set_display_on(state != 0)) return;
    trace(state != 0 ? "pacing: the display is on: drawn from the next tick"
                     : "pacing: the display is off: nothing drawn, the timer slowed");
    // Restarting makes the timers take the new interval from timer_interval.
    restart_timers();
}

void SaverWindow::cover_other_monitors() {
    // Existing popups go first, so repeated calls never leave duplicates over a monitor.
    for (HWND blank : blanks_) DestroyWindow(blank);
    blanks_.clear();
    MonitorList monitors;
    EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    for (const RECT& r : monitors.others) {
        HWND blank = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kBlankClass, "", WS_POPUP, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, hwnd_, nullptr, rt_.instance(), this);
        // A popup that cannot be made is skipped, and that monitor stays uncovered.
        if (!blank) continue;
        blanks_.push_back(blank);
        if (shown_) ShowWindow(blank, SW_SHOWNOACTIVATE);
    }
}

void SaverWindow::follow_screen(bool monitors_changed) {
    const int32_t width = GetSystemMetrics(SM_CXSCREEN);
    const int32_t height = GetSystemMetrics(SM_CYSCREEN);
    // A zero or negative metric never counts as a resize. 1920×1080 becoming 2560×1440 does; 0×0
    // is ignored.
    const bool resized = width > 0 && height > 0 && (width != client_width_ || height != client_height_);
    if (resized || monitors_changed) cover_other_monitors();
    // Ticks pass false, so the rate is read again only on WM_DISPLAYCHANGE and when the box is
    // placed, not on every tick.
    if (monitors_changed) read_refresh_rate();
    if (!resized) return;
    // WM_GETMINMAXINFO answers the new size from here on, so the maximized window keeps it.
    client_width_ = width;
    client_height_ = height;
    // Wine leaves the size of a maximized window that covers the screen to the window
    // manager, and a bare X server has none: the size is set while the style says restored.
    const LONG_PTR style = GetWindowLongPtrA(hwnd_, GWL_STYLE);
    SetWindowLongPtrA(hwnd_, GWL_STYLE, style & ~LONG_PTR(WS_MAXIMIZE));
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, width, height, SWP_NOACTIVATE);
    // The original style, WS_MAXIMIZE included, is put back straight after the move.
    SetWindowLongPtrA(hwnd_, GWL_STYLE, style);
    // The form lays out after client_width_ and client_height_ hold the new size. No erase is
    // asked for because WM_PAINT fills every pixel.
    form_.on_resize(*this);
    InvalidateRect(hwnd_, nullptr, FALSE);
}

SaverWindow::~SaverWindow() { teardown(); }

void SaverWindow::show_window() {
    // The popups are shown without activation first, so the saver window, shown last, ends up
    // active.
    for (HWND blank : blanks_) ShowWindow(blank, SW_SHOWNOACTIVATE);
    ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
    UpdateWindow(hwnd_);
    // Every key must reach this window: it takes the activation and the focus.
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    SetFocus(hwnd_);
    // The first pointer report, at once (pointer_input.h), as soon as the loop runs; the
    // system's own report as the window appears under the pointer then changes nothing.
    PostMessageA(hwnd_, kFirstPointerMessage, 0, 0);
}

void SaverWindow::place_windowless(Control& c) {
    if (c.desc->kind != ControlKind::PictureBox) return;
    // The surface is placed within the current client size. The rate is read again because the box
    // may now sit on another monitor.
    surface_.place(c.left, c.top, c.width, c.height, client_width_, client_height_);
    read_refresh_rate();
    // Before the window is shown, no invalidation is needed: its first paint draws the box.
    if (hwnd_ && IsWindowVisible(hwnd_)) InvalidateRect(hwnd_, nullptr, FALSE);
}

Surface SaverWindow::picture_surface(std::string_view box) {
    Control* c = find(box);
    // An unknown or non-picture name gets an empty Surface.
    if (!c || c->desc->kind != ControlKind::PictureBox) return {};
    return surface_.surface();
}

// Draws straight onto the window's DC outside WM_PAINT. Any known control name blits the one
// surface, and nothing is drawn once the window is destroyed.
void SaverWindow::repaint(std::string_view box) {
    Control* c = find(box);
    if (!c || !hwnd_ || destroyed_) return;
    HDC dc = GetDC(hwnd_);
    surface_.blit(dc);
    ReleaseDC(hwnd_, dc);
}

bool SaverWindow::show_enlarged(std::string_view box, const IndexedPicture& picture, int32_t width, int32_t height) {
    // When DisplaySurface does not enlarge on the way, this always declines with false.
    if (!DisplaySurface::kEnlargesOnTheWay || !find(box) || !hwnd_ || destroyed_) return false;
    HDC dc = GetDC(hwnd_);
    const bool shown = surface_.show_enlarged(dc, picture, width, height);
    ReleaseDC(hwnd_, dc);
    return shown;
}

void SaverWindow::report_pointer(HWND from, LPARAM position, WPARAM keys) {
    POINT p{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    // A popup's client position becomes a position in the saver window's client area. For a
    // monitor to the right of a 1920-wide primary, x 10 on its popup becomes 1930, so moves
    // compare across monitors.
    if (from != hwnd_) MapWindowPoints(from, hwnd_, &p, 1);
    pointer_.reported();
    const ShiftKeys shift = shift_state();
    form_.on_pointer_move(*this, button_state(keys), shift, pixels_to_twips(p.x, rt_.twips_per_pixel_x()),
                          pixels_to_twips(p.y, rt_.twips_per_pixel_y()));
}

LRESULT CALLBACK SaverWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = static_cast<SaverWindow*>(attach(hwnd, msg, lp));
    // When attach yields no object, the message gets default handling.
    if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
    return self->message(hwnd, msg, wp, lp);
}

LRESULT CALLBACK SaverWindow::blank_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = static_cast<SaverWindow*>(attach(hwnd, msg, lp));
    if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
    return self->blank_message(hwnd, msg, wp, lp);
}

LRESULT SaverWindow::message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel: no black flash over the frame
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            const RECT& box = surface_.visible();
            // The black fill skips the box, then the clip is lifted so the blit can draw the box.
            // The box's pixels are never painted black first.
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
        case kFirstPointerMessage:
            // pointer_ decides whether the first report is still owed. The report uses the current
            // cursor position in client coordinates, with no buttons.
            if (pointer_.first_report_due()) {
                POINT p;
                if (GetCursorPos(&p) && ScreenToClient(hwnd, &p)) report_pointer(hwnd, MAKELPARAM(p.x, p.y), 0);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            // Said, so that a release that ends nothing tells whether its press ever came.
            trace("input: a button is down");
            pointer_.button_pressed();
            // Win32 expects TRUE from a handled X-button message and 0 from the others.
            return msg == WM_XBUTTONDOWN ? TRUE : 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP:
            // A click needs a release whose press pointer_ saw.
            if (pointer_.button_released()) {
                form_.on_click(*this, desc_.name);
            } else {
                trace("input: a button was let go whose press the saver did not see: no click");
            }
            return msg == WM_XBUTTONUP ? TRUE : 0;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            // pointer_ decides whether this turn of the wheel counts as a click.
            if (pointer_.wheel_turned()) form_.on_click(*this, desc_.name);
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            key_down(wp);
            return 0;
        case WM_CHAR:
        case WM_SYSCHAR:
            // Swallowed so that DefWindowProcA never acts on typed or Alt characters.
            return 0;
        case WM_SYSCOMMAND:
            // No menu to enter and no second saver to start; a close request goes ahead.
            if ((wp & 0xFFF0) == SC_KEYMENU || (wp & 0xFFF0) == SC_SCREENSAVE) return 0;
            break;
        case WM_ACTIVATEAPP:
            // Another program's window took the activation, and with it the keys. While the
            // window is still coming up, activation may move back and forth: only a loss after
            // the window has shown and has held the activation counts.
            if (wp)
                activated_ = true;
            else if (shown_ && activated_ && !destroyed_)
                form_.on_deactivate(*this);
            break;
        case WM_ACTIVATE:
            // Activation within this program also sets activated_, not just WM_ACTIVATEAPP.
            if (LOWORD(wp) != WA_INACTIVE) activated_ = true;
            break;
        case WM_CLOSE:
            // Returning 0 keeps DefWindowProcA from destroying the window; close_requested decides
            // what happens.
            close_requested();
            return 0;
        case WM_POWERBROADCAST:
            if (wp == PBT_POWERSETTINGCHANGE) {
                const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lp);
                // The length is checked so that copying a DWORD never reads past the data the
                // system sent.
                if (setting && IsEqualGUID(setting->PowerSetting, GUID_CONSOLE_DISPLAY_STATE) &&
                    setting->DataLength >= sizeof(DWORD)) {
                    DWORD state = 0;
                    memcpy(&state, setting->Data, sizeof(state));
                    display_state_changed(state);
                }
                return TRUE;
            }
            break;
        case WM_DESTROY:
            // Set first, so repaint, show_enlarged and on_deactivate stop acting on the dying
            // window.
            destroyed_ = true;
            if (power_notify_) UnregisterPowerSettingNotification(power_notify_);
            power_notify_ = nullptr;
            for (Control& c : controls_)
                if (c.timer) c.timer->stop();
            for (HWND blank : blanks_) DestroyWindow(blank);
            blanks_.clear();
            return 0;
        case WM_DISPLAYCHANGE:
            follow_screen(true);
            return 0;
        case kTickMessage:
            // Wine sends no WM_DISPLAYCHANGE when the X screen changes size; the size is
            // cheap to ask, so each tick looks.
            follow_screen(false);
            // follow_screen runs before tick, so the tick lays out and draws at the current screen
            // size.
            tick(wp);
            return 0;
        case MM_MCINOTIFY:
            // Each player checks the notice against its own device; only a match (code 0 or more)
            // reaches the form.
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

LRESULT SaverWindow::blank_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // the focus stays on the saver window
        case WM_MOUSEMOVE:
            // Positions are taken relative to the saver window, so moves across monitors compare.
            report_pointer(hwnd, lp, wp);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
        case WM_SYSCHAR:
            // The popup's buttons, wheel and keys are handled by the saver window's own cases, so
            // its press and release tracking applies as if the input came there.
            return message(hwnd_, msg, wp, lp);
        case WM_CLOSE:
            // Posted to the saver window, so its own WM_CLOSE handling decides, and the popup is
            // not destroyed by default handling.
            PostMessageA(hwnd_, WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace tunnix::win32
