#pragma once
// Platform layer: the Win32 API, for tunnix.scr (32- and 64-bit, mingw, static).
// The same checklist opens every layer, in runtime.h's order; platform/template/README.md lists the
// duties. The layer translates: the rules it follows are in the portable runtime/ files.
//
// Runtime:
//  [x] another_copy_running: a named mutex "SCRNSAVE :Tunnix" (the application title), held
//      for the process's life
//  [x] argument_text: GetCommandLineA without the program's name (quoted or not) and the
//      blanks after it
//  [x] end_now: TerminateProcess on the process itself, so that no code of ours, of the C
//      runtime or of any DLL's detach runs after it; the system frees the windows, the mutex
//      and the MIDI device
//  [x] show_cursor: ShowCursor
//  [x] profile functions and the Windows directory: GetPrivateProfileIntA,
//      WritePrivateProfileStringA with the bare "control.ini", GetWindowsDirectoryA; the
//      file's state: its path in the Windows directory, opened for reading with every share
//      mode to see whether it can be read
//  [x] show_modal: the window built from its form table (make_window: SaverWindow or
//      DialogWindow on a FormWindow base), on_load before it shows, a nested message loop
//      until it is destroyed; a close from outside runs on_unload (cancel honoured)
//  [x] yield: PeekMessage loop until the queue is empty (IsDialogMessage for the dialog)
//  [x] screen metrics: twips per pixel = 1440 / LOGPIXELSX (Y); primary screen size in twips.
//      The manifest declares DPI awareness; SetProcessDPIAware is called as well where it exists
//  [x] frame_sheet_bytes: the RCDATA resource, read in place
//  [ ] module duties: no XScreenSaver here; hosts_modules is false and the others only say
//      so through the trace
// Window:
//  [x] sliders: trackbars; check box: a BS_3STATE button whose click, Space and access key
//      move it on by next_check_state at once; geometry in whole pixels; tab stops: WS_TABSTOP
//  [x] picture_surface / repaint: a 32-bit DIB of the box's visible part (visible_part),
//      blitted unscaled; show_enlarged declines (StretchDIBits only in a bench build, whose
//      rounding differs from the scaler's)
//  [x] timers: winmm timeSetEvent (1 ms resolution) posting one tick message at a time;
//      missed ticks are dropped, never made up
//  [x] frame_wanted: the saver's FramePacer, told the refresh rate EnumDisplaySettings gives
//      for the monitor under the display box (read again when the box moves or the monitors
//      change) and the console display state (RegisterPowerSettingNotification,
//      WM_POWERBROADCAST); while the display is off the tick slows to the pacer's interval
//  [x] media control: mciSendCommand open by file name (device chosen by file type), play with
//      MCI_NOTIFY (from the start again after the end), close
// Events to the form's handlers:
//  [x] load, unload (WM_CLOSE), click (buttons; on the saver a press and its release,
//      PointerInput), key down (virtual-key codes, ShiftKeys from GetKeyState), pointer move
//      (the first report made at once after showing, PointerInput), timer, media done
//      (MM_MCINOTIFY)
//  [x] dialog: a DefDlgProc window; tab order, first focus and access-key targets from
//      dialog_rules (labels made in front of their targets), IsDialogMessage navigation,
//      Enter / Esc
//  [x] saver: black WS_POPUP, topmost, maximized over the primary screen; black windows over
//      other monitors forward their input; a new screen size (WM_DISPLAYCHANGE, or the size
//      seen changed at a tick, which is all wine reports) moves the window over the new screen
//      and runs on_resize; the black windows are made again for the monitors there are now;
//      losing the activation to another program (WM_ACTIVATEAPP) once shown and active runs
//      on_deactivate
//  [x] dialog messages: show_label (SetWindowText, shown), show_message (MessageBox owned by
//      the dialog); "/c:HWND" makes the dialog owned by that window when it is one
// Trace: every line to OutputDebugStringA, always (main.cpp).
// Lacks:
//  - No module mode (hosts_modules is false).
//  - DWM's composition timing is not asked: it composes at the monitor's own rate, which
//    EnumDisplaySettings gives. Wine gives no display state notification (its
//    RegisterPowerSettingNotification is a stub) and 0 Hz on a server whose modes have no rate:
//    there every tick is drawn.
//  - Layout follows the DPI at start; a move to a monitor of another DPI does not re-lay out.
// Depends on: kernel32, user32, gdi32, comctl32 (trackbar), winmm (timer, MCI); nothing
// beyond Windows' own DLLs (linked statically).

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "runtime/runtime.h"

namespace tunnix::win32 {

class FormWindow;

class WinRuntime final : public Runtime {
public:
    explicit WinRuntime(HINSTANCE instance);

    bool another_copy_running() override;
    std::string argument_text() override;
    [[noreturn]] void end_now() override;

    int32_t show_cursor(int32_t show) override;

    int32_t get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                    std::string_view file) override;
    bool write_private_profile_string(std::string_view section, std::string_view key, std::string_view value,
                                      std::string_view file) override;
    ProfileFileState profile_file_state(std::string_view file) override;
    uint32_t get_windows_directory(char* buffer, uint32_t size) override;

    void show_modal(Form& form) override;
    // True once a window could not be made: the program then ends with exit code 1.
    bool window_failed() const { return window_failed_; }
    void yield() override;

    int32_t screen_width_twips() override;
    int32_t screen_height_twips() override;
    float twips_per_pixel_x() override { return tpp_x_; }
    float twips_per_pixel_y() override { return tpp_y_; }

    std::span<const uint8_t> frame_sheet_bytes() override;

    bool hosts_modules() override { return false; }
    std::vector<std::string> argument_words() override;
    std::optional<std::string> module_window_variable() override;
    void show_in_window(Form& form, ForeignWindow target) override;
    bool take_music_turn() override;

    HINSTANCE instance() const { return instance_; }

private:
    // Dispatches one message, giving the shown window its keyboard pre-processing first.
    void dispatch(MSG& msg);

    HINSTANCE instance_;
    HANDLE mutex_ = nullptr;
    float tpp_x_ = 15.0f;
    float tpp_y_ = 15.0f;
    FormWindow* shown_ = nullptr;  // the innermost modal window
    bool window_failed_ = false;
};

// The command line without the program's name, by the rules Windows uses to split off argv[0].
std::string strip_program_name(const char* command_line);

}  // namespace tunnix::win32
