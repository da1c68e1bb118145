#pragma once
// The setup dialog: a window of a dialog class (DefDlgProc behind it, so the default button,
// Enter, Esc, Tab and access keys behave as in any dialog), built control by control from the
// form table. The message loop runs IsDialogMessage for it.

#include <windows.h>

#include "platform/win32/form_window.h"

namespace tunnix::win32 {

class DialogWindow final : public FormWindow {
public:
    DialogWindow(WinRuntime& rt, Form& form);
    ~DialogWindow() override;

    bool pre_translate(MSG& msg) override;

private:
    void show_window() override;
    HWND create_control(Control& c);
    LRESULT message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    HFONT dialog_font_ = nullptr;
    HFONT title_font_ = nullptr;
    HICON icon_big_ = nullptr;
    HICON icon_small_ = nullptr;
    HICON icon_picture_ = nullptr;
};

}  // namespace tunnix::win32
