#include "platform/win32/dialog_window.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "runtime/dialog_rules.h"
#include "runtime/trace.h"
#include "runtime/units.h"
#include "setup/setup_form.h"
#include "platform/win32/resource_ids.h"
#include "platform/win32/win_runtime.h"

namespace tunnix::win32 {

namespace {
constexpr const char* kDialogClass = "TunnixDialog";
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS;  // no system menu: no close box
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int kFirstControlId = 1000;

HICON load_program_icon(HINSTANCE instance, int size) {
    return static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(TUNNIX_IDI_PROGRAM), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The z-order is the dialog manager's tab order, and it sends a label's access key to the next
// control in the z-order that can take the focus. So the controls are made by tab place, and
// each label whose key leads somewhere (dialog_rules.h) is made directly in front of its
// target; the tab order stays the shared one, since labels never take the focus.
std::vector<size_t> creation_order(std::span<const ControlDesc> controls) {
    std::vector<size_t> by_place(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) by_place[i] = i;
    std::stable_sort(by_place.begin(), by_place.end(), [&](size_t a, size_t b) {
        return unsigned(controls[a].tab_index) < unsigned(controls[b].tab_index);  // -1 (no place) last
    });
    std::vector<const ControlDesc*> label_target(controls.size(), nullptr);
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].kind == ControlKind::Label) label_target[i] = access_key_action(controls, controls[i]).target;

    std::vector<size_t> order;
    for (size_t i : by_place) {
        if (label_target[i]) continue;
        for (size_t j : by_place)
            if (label_target[j] == &controls[i]) order.push_back(j);
        order.push_back(i);
    }
    return order;
}
// The window "/c:HWND" names, when the number is a window there is; else none.
HWND owner_window(const std::string& argument_text) {
    const std::optional<uint64_t> number = setup_owner_window(argument_text);
    if (!number) return nullptr;
    const HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(*number));
    if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner)) != *number || !IsWindow(owner)) {
        trace("window: /c names no window (" + std::to_string(*number) + "): the dialog belongs to none");
        return nullptr;
    }
    return owner;
}
}  // namespace

DialogWindow::DialogWindow(WinRuntime& rt, Form& form) : FormWindow(rt, form) {
    const HINSTANCE instance = rt_.instance();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExA(instance, kDialogClass, &wc)) {
        wc.lpfnWndProc = &DialogWindow::proc;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kDialogClass;
        RegisterClassExA(&wc);
    }

    const float tx = rt_.twips_per_pixel_x(), ty = rt_.twips_per_pixel_y();
    const int left = twips_to_pixels(float(desc_.left), tx);
    const int top = twips_to_pixels(float(desc_.top), ty);
    RECT frame{left, top, left + twips_to_pixels(float(desc_.client_width), tx),
               top + twips_to_pixels(float(desc_.client_height), ty)};
    AdjustWindowRectEx(&frame, kDialogStyle, FALSE, kDialogExStyle);
    const HWND owner = owner_window(rt_.argument_text());
    hwnd_ = CreateWindowExA(kDialogExStyle, kDialogClass, std::string(desc_.caption).c_str(), kDialogStyle, frame.left,
                            frame.top, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr, instance,
                            this);
    window_made("setup dialog");
    if (!hwnd_) return;

    // The standard dialog font (DEFAULT_GUI_FONT's face) at its 8 points, scaled to the DPI:
    // the size the twips layout was drawn for. The stock object itself is not DPI scaled.
    LOGFONTA dialog_font{};
    if (GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(dialog_font), &dialog_font)) {
        HDC screen = GetDC(nullptr);
        dialog_font.lfHeight = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        dialog_font.lfWidth = 0;
        dialog_font_ = CreateFontIndirectA(&dialog_font);
    }

    if (desc_.icon == PictureSource::ProgramIcon) {
        icon_big_ = load_program_icon(instance, GetSystemMetrics(SM_CXICON));
        icon_small_ = load_program_icon(instance, GetSystemMetrics(SM_CXSMICON));
        SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_big_));
        SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small_));
    }

    for (size_t i : creation_order(desc_.controls)) {
        Control& c = controls_[i];
        c.left = twips_to_pixels(float(c.desc->rect.left), tx);
        c.top = twips_to_pixels(float(c.desc->rect.top), ty);
        c.width = twips_to_pixels(float(c.desc->rect.width), tx);
        c.height = twips_to_pixels(float(c.desc->rect.height), ty);
        c.id = c.desc->is_default ? IDOK : c.desc->is_cancel ? IDCANCEL : kFirstControlId + int(i);
        c.hwnd = create_control(c);
    }
}

DialogWindow::~DialogWindow() {
    teardown();
    if (dialog_font_) DeleteObject(dialog_font_);
    if (title_font_) DeleteObject(title_font_);
    for (HICON icon : {icon_big_, icon_small_, icon_picture_})
        if (icon) DestroyIcon(icon);
}

bool DialogWindow::pre_translate(MSG& msg) {
    if (destroyed_ || !hwnd_) return false;
    return IsDialogMessageA(hwnd_, &msg) != FALSE;
}

HWND DialogWindow::create_control(Control& c) {
    const ControlDesc& d = *c.desc;
    const HINSTANCE instance = rt_.instance();
    // Neighbours that touch (the two sliders) must not paint over each other.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (d.visible ? WS_VISIBLE : 0) | (d.tab_stop ? WS_TABSTOP : 0);
    const char* cls = nullptr;
    switch (d.kind) {
        case ControlKind::Label: cls = "STATIC"; style |= SS_LEFT; break;
        case ControlKind::PictureBox: cls = "STATIC"; style |= SS_ICON; break;
        case ControlKind::Slider: cls = TRACKBAR_CLASSA; style |= TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM; break;
        case ControlKind::CheckBox: cls = "BUTTON"; style |= BS_3STATE; break;
        case ControlKind::PushButton: cls = "BUTTON"; style |= d.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; break;
        default: return nullptr;  // timers, media and clip controls are no windows here
    }
    HWND hwnd = CreateWindowExA(0, cls, std::string(d.caption).c_str(), style, int(c.left), int(c.top), int(c.width),
                                int(c.height), hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance,
                                nullptr);
    if (!hwnd) {
        trace("window: could not make the control \"" + std::string(d.name) + "\" (CreateWindowEx error " +
              std::to_string(GetLastError()) + ")");
        return nullptr;
    }

    HFONT font = dialog_font_ ? dialog_font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (!d.font.face.empty()) {
        if (!title_font_) {
            HDC screen = GetDC(nullptr);
            const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
            ReleaseDC(nullptr, screen);
            // Points to a character height in pixels, rounded to nearest.
            const int height = -round_half_even(d.font.points * float(dpi) / 72.0f);
            title_font_ = CreateFontA(height, 0, 0, 0, d.font.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_SWISS, std::string(d.font.face).c_str());
        }
        if (title_font_) font = title_font_;
    }
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    switch (d.kind) {
        case ControlKind::PictureBox:
            if (d.picture == PictureSource::ProgramIcon) {
                if (!icon_picture_) icon_picture_ = load_program_icon(instance, 32);
                // The static sizes itself to its 32 by 32 picture.
                SendMessageA(hwnd, STM_SETICON, reinterpret_cast<WPARAM>(icon_picture_), 0);
            }
            break;
        case ControlKind::Slider:
            SendMessageA(hwnd, TBM_SETRANGE, FALSE, MAKELPARAM(d.min, d.max));
            SendMessageA(hwnd, TBM_SETLINESIZE, 0, d.small_step);
            SendMessageA(hwnd, TBM_SETPAGESIZE, 0, d.large_step);
            SendMessageA(hwnd, TBM_SETTICFREQ, d.tick_every > 0 ? d.tick_every : 1, 0);
            break;
        default:
            break;
    }
    return hwnd;
}

void DialogWindow::show_window() {
    for (const Control& c : controls_) {
        if (c.desc->is_default && c.hwnd) SendMessageA(hwnd_, DM_SETDEFID, c.id, 0);
    }
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    SetForegroundWindow(hwnd_);
    if (const ControlDesc* first = first_focus(desc_.controls))
        if (Control* c = find(first->name); c && c->hwnd)
            SendMessageA(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c->hwnd), TRUE);
    showing_done_ = true;
    // The window is mapped before it is active, and keys typed in between go nowhere: the trace
    // says when it can take them. Wine may hand the activation over later than
    // SetForegroundWindow returns (the X server's focus events come after the map): then
    // WM_ACTIVATE says it.
    if (GetForegroundWindow() == hwnd_)
        say_active();
    else
        trace("window: the setup dialog is up but another window is active");
}

void DialogWindow::say_active() {
    if (activation_said_) return;
    activation_said_ = true;
    trace("window: the setup dialog is up and active");
}

void DialogWindow::show_label(std::string_view label, std::string_view text) {
    Control* c = find(label);
    if (!c || !c->hwnd || c->desc->kind != ControlKind::Label) return;
    SetWindowTextA(c->hwnd, std::string(text).c_str());
    ShowWindow(c->hwnd, SW_SHOWNA);
}

namespace {
// While a message box is up: says once when it has the focus, which it takes only once it is
// active, so that keys typed from then on reach it.
HHOOK g_message_hook = nullptr;
bool g_message_active = false;
LRESULT CALLBACK message_hook(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_SETFOCUS && !g_message_active && wp) {
        char cls[16] = {};
        if (GetClassNameA(GetAncestor(reinterpret_cast<HWND>(wp), GA_ROOT), cls, sizeof(cls)) &&
            std::string(cls) == "#32770") {
            g_message_active = true;
            trace("window: the message is up and active");
        }
    }
    return CallNextHookEx(g_message_hook, code, wp, lp);
}
}  // namespace

void DialogWindow::show_message(std::string_view title, std::string_view text) {
    if (!hwnd_ || destroyed_) return;
    g_message_active = false;
    g_message_hook = SetWindowsHookExA(WH_CBT, &message_hook, nullptr, GetCurrentThreadId());
    MessageBoxA(hwnd_, std::string(text).c_str(), std::string(title).c_str(), MB_OK | MB_ICONWARNING);
    if (g_message_hook) UnhookWindowsHookEx(g_message_hook);
    g_message_hook = nullptr;
    trace(GetForegroundWindow() == hwnd_ ? "window: the setup dialog is active again"
                                         : "window: the message went, another window is active");
}

LRESULT CALLBACK DialogWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = static_cast<DialogWindow*>(attach(hwnd, msg, lp));
    if (!self) return DefDlgProcA(hwnd, msg, wp, lp);
    return self->message(hwnd, msg, wp, lp);
}

LRESULT DialogWindow::message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND: {
            if (HIWORD(wp) != BN_CLICKED) break;
            Control* c = nullptr;
            for (Control& candidate : controls_)
                if (candidate.hwnd && candidate.id == int(LOWORD(wp))) c = &candidate;
            if (!c) break;
            if (c->desc->kind == ControlKind::PushButton) {
                form_.on_click(*this, c->desc->name);
                return 0;
            }
            if (c->desc->kind == ControlKind::CheckBox) {
                // A click, Space or the access key: at once, by the shared rule.
                const CheckState state = check_state_of(SendMessageA(c->hwnd, BM_GETCHECK, 0, 0));
                SendMessageA(c->hwnd, BM_SETCHECK, button_check_of(next_check_state(state)), 0);
                return 0;
            }
            break;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_CLOSE:
            close_requested();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE && showing_done_ && !activation_said_) {
                // DefDlgProc puts the focus back on a control first: only then can keys arrive.
                const LRESULT r = DefDlgProcA(hwnd, msg, wp, lp);
                if (GetForegroundWindow() == hwnd_) say_active();
                return r;
            }
            break;
        case WM_DESTROY:
            destroyed_ = true;
            break;
        default:
            break;
    }
    return DefDlgProcA(hwnd, msg, wp, lp);
}

}  // namespace tunnix::win32
