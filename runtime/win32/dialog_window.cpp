// The setup dialog: a window of a dialog class (DefDlgProc behind it, so the default button,
// Enter, Esc, Tab and access keys behave as in any dialog), built control by control from the
// form table. The message loop runs IsDialogMessage for it.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "runtime/units.h"
#include "runtime/win32/form_window.h"
#include "runtime/win32/resource_ids.h"
#include "runtime/win32/win_runtime.h"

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

// Windows' rule for a label's access key is "the next control in the tab order that can take
// the focus". Putting each label that names a buddy directly in front of it in the z-order
// sends its access key there, while the controls that can take the focus keep the table's
// tab order (labels never take it).
std::vector<size_t> creation_order(std::span<const ControlDesc> controls) {
    std::vector<size_t> order;
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].kind == ControlKind::Label && !controls[i].buddy.empty()) continue;
        for (size_t j = 0; j < controls.size(); ++j)
            if (controls[j].kind == ControlKind::Label && controls[j].buddy == controls[i].name) order.push_back(j);
        order.push_back(i);
    }
    // A buddy that names no control: the label keeps its own place at the end.
    for (size_t i = 0; i < controls.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    return order;
}
}  // namespace

void FormWindow::build_dialog() {
    const HINSTANCE instance = rt_.instance();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    if (!GetClassInfoExA(instance, kDialogClass, &wc)) {
        wc.lpfnWndProc = &FormWindow::dialog_proc;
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
    hwnd_ = CreateWindowExA(kDialogExStyle, kDialogClass, std::string(desc_.caption).c_str(), kDialogStyle, frame.left,
                            frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                            this);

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
        c.hwnd = create_dialog_control(c);
    }
}

HWND FormWindow::create_dialog_control(Control& c) {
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
    if (!hwnd) return nullptr;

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

void FormWindow::show_dialog() {
    for (const Control& c : controls_) {
        if (c.desc->is_default && c.hwnd) SendMessageA(hwnd_, DM_SETDEFID, c.id, 0);
    }
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    SetForegroundWindow(hwnd_);
    // The focus starts on the first control in the tab order that can take it.
    const Control* first = nullptr;
    for (const Control& c : controls_) {
        if (!c.hwnd || !c.desc->tab_stop || !c.desc->visible || c.desc->tab_index < 0) continue;
        if (!first || c.desc->tab_index < first->desc->tab_index) first = &c;
    }
    if (first) SendMessageA(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first->hwnd), TRUE);
}

LRESULT CALLBACK FormWindow::dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self || msg == WM_NCCREATE) return DefDlgProcA(hwnd, msg, wp, lp);
    return self->dialog_message(hwnd, msg, wp, lp);
}

LRESULT FormWindow::dialog_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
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
                // A click on the greyed box ticks it; from then on it toggles ticked and cleared.
                const LRESULT state = SendMessageA(c->hwnd, BM_GETCHECK, 0, 0);
                SendMessageA(c->hwnd, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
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
        case WM_DESTROY:
            destroyed_ = true;
            break;
        default:
            break;
    }
    return DefDlgProcA(hwnd, msg, wp, lp);
}

}  // namespace tunnix::win32
