#pragma once
// The setup dialog: a window of a dialog class (DefDlgProc behind it, so the default button,
// Enter, Esc, Tab and access keys behave as in any dialog), built control by control from the
// form table. The message loop runs IsDialogMessage for it. Started as "/c:HWND", it belongs
// to that window (the Screen Saver settings), so it stays above it.

#include <windows.h>

#include "platform/win32/form_window.h"

namespace tunnix::win32 {

class DialogWindow final : public FormWindow {
public:
    DialogWindow(WinRuntime& rt, Form& form);
    ~DialogWindow() override;

    bool pre_translate(MSG& msg) override;
    void show_label(std::string_view label, std::string_view text) override;
    void show_message(std::string_view title, std::string_view text) override;

private:
    void show_window() override;
    HWND create_control(Control& c);
    // Says once, in the trace, that the dialog is up and active, so keys typed now reach it.
    void say_active();
    LRESULT message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    HFONT dialog_font_ = nullptr;
    HFONT title_font_ = nullptr;
    HICON icon_big_ = nullptr;
    HICON icon_small_ = nullptr;
    HICON icon_picture_ = nullptr;
    bool showing_done_ = false;     // show_window has mapped it and asked for the activation
    bool activation_said_ = false;
};

}  // namespace tunnix::win32
