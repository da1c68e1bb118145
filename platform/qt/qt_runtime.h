#pragma once
// Platform layer: Qt 6 Widgets, for the Linux program tunnix.
// The same checklist opens every layer, in runtime.h's order; platform/template/README.md lists the
// duties. The layer translates: the rules it follows are in the portable runtime/ files.
//
// Runtime:
//  [x] another_copy_running: the Linux base's single-instance lock (flock)
//  [x] argument_text: argv[1..] joined with blanks (the Linux base)
//  [x] end_now: no teardown; by the signal that closed the window, if one did (the Linux base)
//  [x] show_cursor: the Linux base's counter; the application's cursor is blank below 0
//  [x] profile functions and the Windows directory: the Linux base's profile file, in
//      $XDG_CONFIG_HOME/tunnix
//  [x] show_modal: the form's window built from its table (SaverWindow or DialogWindow on a
//      FormWindow base), on_load before it is shown, a nested event loop until it has gone;
//      a close request from outside (the window manager, SIGTERM or SIGINT) runs on_unload
//  [x] yield: one processEvents
//  [x] screen metrics: twips from the primary screen's logical DPI, computed once, with Qt's
//      own high-DPI scaling off so that one pixel of ours is one device pixel
//  [x] frame_sheet_bytes: compiled into the program (the Linux base's embedded assets)
//  [ ] module duties: none; hosts_modules is false (a module draws into an X window, and on
//      X the native layer runs the program), and show_in_window only says so in the trace
// Window:
//  [x] sliders: QSlider with a Windows trackbar's keys; check box: a tri-state QCheckBox
//      moved on by next_check_state, wider than its rectangle where its caption needs it;
//      geometry in whole pixels; tab stops: Qt::TabFocus
//  [x] picture_surface / repaint: a QImage of the box's visible part (visible_part), painted
//      1:1 in device pixels
//  [x] timers: QTimer, Qt::PreciseTimer; 0 stops it
//  [x] media control: the FluidSynth player, its completion queued to the UI thread
// Events to the form's handlers:
//  [x] load, unload (closeEvent), click (buttons; on the saver a press and its release,
//      PointerInput), key down (Windows virtual-key codes, input_codes.h), pointer move (the
//      first report made at once after showing, PointerInput), timer, media done
//  [x] dialog: tab order, first focus and access keys from dialog_rules; an access key acts
//      at once (Qt's own mnemonic would click 100 ms later); Enter presses the default
//      button, Esc the cancel button
//  [x] saver: black, frameless, full screen on the primary screen; black covers over the
//      other screens pass their input on; keyboard and pointer grabbed; the screens followed
//      (QScreen::geometryChanged, screens added or removed, a new primary): the window placed
//      over the primary screen again, on_resize on a new size, the covers made again
// Trace: installed by the Linux start-up when TUNNIX_TRACE=1 (stderr); Qt's own messages go
// to it too (trace_qt_messages).
// Lacks:
//  - the saver's animation stays on the primary screen; other screens get a black cover;
//  - no module mode: its switches end the program as other unknown command lines do;
//  - the QApplication is made only when a window is about to be shown, so a second copy and
//    the modes that show nothing never connect to the display; where no platform starts (no X
//    server, a Wayland socket with none behind it, a platform Qt lacks), Qt's fatal message
//    while it is made ends the saver quietly (exit 0), what Qt said going to the trace; the
//    setup dialog says why on stderr and ends with exit code 1.
// Depends on: Qt 6 Widgets, the Linux services (profile file, lock, paths, embedded assets,
// the FluidSynth player).

#include <memory>
#include <string>

#include "platform/posix/fluid_media.h"
#include "platform/posix/posix_runtime.h"
#include "runtime/runtime.h"

class QApplication;

namespace tunnix::qt {

// Qt's own messages (a warning from its painting, a platform plugin's complaint) go to the
// program's trace like every other reason, never straight to stderr. The program's entries
// into the layer install it (qt_module_entry.cpp); tests keep Qt's own handler.
void trace_qt_messages();

class FormWindow;

struct QtRuntimeOptions {
    // Logical dots per inch to use instead of the primary screen's; 0: the screen's.
    // For tests on platforms that report a fixed DPI.
    float forced_dpi = 0;
    // How the media control plays (SoundFonts, audio output); the defaults suit a desktop.
    // For tests that render to a file.
    posix::FluidMediaOptions media;
    // The whole program on Qt (qt_module_entry.cpp): no native layer served the session, so
    // where Qt could only try X, the X layer has already found no server on $DISPLAY.
    bool no_native_layer = false;
};

// The window duties over the shared Linux ones (posix_runtime.h).
class QtRuntime : public posix::PosixRuntime {
public:
    QtRuntime(int argc, char** argv, QtRuntimeOptions options = {});
    ~QtRuntime() override;

    void show_modal(Form& form) override;
    void yield() override;

    int32_t screen_width_twips() override;
    int32_t screen_height_twips() override;
    float twips_per_pixel_x() override;
    float twips_per_pixel_y() override;

    bool hosts_modules() override { return false; }
    void show_in_window(Form& form, ForeignWindow target) override;

    // The first half of show_modal: builds the form's window, runs on_load and shows it.
    // Returns nothing when a handler ended the program (only a test runtime gets here).
    std::unique_ptr<FormWindow> open(Form& form);

    const QtRuntimeOptions& options() const { return options_; }

protected:
    void pointer_count_changed(int32_t count) override;

private:
    void ensure_application();
    void apply_cursor();

    QtRuntimeOptions options_;
    int qt_argc_ = 1;
    char* qt_argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
    bool cursor_blank_ = false;
    bool metrics_known_ = false;
    float twips_per_pixel_x_ = 15;
    float twips_per_pixel_y_ = 15;
};

}  // namespace tunnix::qt
