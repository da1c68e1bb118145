#pragma once
// Platform layer: native X11 on xcb, for the Linux program's saver window (`/s`) and its
// module mode (`--root`, `--window-id`). The same checklist opens every layer, in runtime.h's
// order; platform/template/README.md lists the duties. The layer translates: the rules it
// follows are in the portable runtime/ files.
//
// Runtime:
//  [x] another_copy_running, argument_text, end_now, the profile functions and the Windows
//      directory, frame_sheet_bytes, the pointer counter: the Linux base (posix_runtime.h)
//  [x] the pointer's look: below 0 the saver's windows and its pointer grab carry a blank
//      pointer; in a foreign window the pointer is the owner's and the counter alone moves
//  [x] show_modal: the saver form in a SaverWindow and an event loop (the connection beside
//      the posix loop kit: posix/event_loop.h, tick_timers.h) until it has gone; a dialog
//      form goes to the Qt layer, loaded then (posix/qt_module.h)
//  [x] yield: every pending event, without running a timer inside a timer
//  [x] screen metrics: the primary monitor (RandR 1.5; the root window without it); twips
//      per pixel from Xft.dpi in the server's resources, 96 DPI without it, as Qt reads it
// Window: see saver_window.h.
// Module duties: hosts_modules (true); argument_words, module_window_variable and
//  take_music_turn from the Linux base; show_in_window: the saver window as a child of the
//  target (saver_window.h), its size followed; a bad or vanished target, SIGTERM, SIGINT or
//  SIGHUP end the process at once.
// Trace: installed by the Linux start-up when TUNNIX_TRACE=1 (stderr).
// Lacks: dialogs of its own (Qt shows them); the animation stays on the primary monitor.
// Depends on: xcb, xcb-shm, xcb-randr, xcb-screensaver, xcb-dpms, the Linux services; FluidSynth and Qt only through the
// private modules they are loaded from (posix/media_player.h, posix/qt_module.h).

#include <cstdint>
#include <memory>

#include "platform/posix/event_loop.h"
#include "platform/posix/posix_runtime.h"
#include "platform/xcb/x_display.h"

namespace tunnix::xcb {

class SaverWindow;

class XcbRuntime : public posix::PosixRuntime {
public:
    XcbRuntime(std::unique_ptr<XDisplay> display, int argc, char** argv);
    ~XcbRuntime() override;

    bool hosts_modules() override { return true; }
    void show_in_window(Form& form, ForeignWindow target) override;
    void show_modal(Form& form) override;
    void yield() override;
    int32_t screen_width_twips() override;
    int32_t screen_height_twips() override;
    float twips_per_pixel_x() override;
    float twips_per_pixel_y() override;

    XDisplay& display() { return *display_; }
    // Module mode: the screen is the window drawn into, and the pointer is its owner's.
    void use_module_screen(xcb_window_t owner, int32_t width, int32_t height);
    xcb_window_t module_owner() const { return module_owner_; }
    // The screen the window covers has this size now (the window follows it).
    void set_screen_size(int32_t width, int32_t height);
    bool pointer_blank() const { return cursor_count() < 0 && module_owner_ == 0; }

    // Shows the saver form's window and runs the events until it has gone.
    void run_window(SaverWindow& window);
    // The loop the window's media completions go to.
    posix::EventLoop& loop() { return loop_; }

protected:
    void pointer_count_changed(int32_t count) override;

private:
    void know_screen();
    // Handles what is pending; with wait, first sleeps until something is or a timer is due.
    void pump(bool wait);

    std::unique_ptr<XDisplay> display_;
    int argc_;
    char** argv_;
    SaverWindow* window_ = nullptr;
    xcb_window_t module_owner_ = 0;
    bool screen_known_ = false;
    int32_t screen_width_ = 0;
    int32_t screen_height_ = 0;
    float twips_per_pixel_ = 15;
    posix::EventLoop loop_;
    bool in_pump_ = false;
};

}  // namespace tunnix::xcb
