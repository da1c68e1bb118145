#pragma once
// Platform layer: the saver on Wayland compositors, on the layer shell (zwlr_layer_shell_v1)
// where they offer it, else in full-screen xdg_toplevel windows (xdg-shell: GNOME's Mutter,
// Weston), written on libwayland-client alone; opened by layer.h's open_layer.
// The same checklist opens every layer, in runtime.h's order; platform/template/README.md lists
// the duties. The layer translates: the rules it follows are in the portable runtime/ files.
//
// Runtime:
//  [x] another_copy_running, argument_text, end_now (by a closing signal), show_cursor's counter, the
//      profile functions, the Windows directory, frame_sheet_bytes: the Linux base
//      (posix_runtime.h); the pointer's image is taken away below 0 (on each enter)
//  [x] show_modal: a dialog form goes to the Qt layer, loaded then (posix/qt_module.h); the
//      saver's form on the layer shell or in full-screen windows (SaverWindow); on_load once the primary
//      output's size is known, then one surface per output is shown, the event loop runs until
//      the window has gone; SIGTERM and SIGINT, the compositor closing the surface and the
//      compositor going away are closes from outside: on_unload runs and show_modal returns
//  [x] yield: every event already read or waiting on the connection, the close requests and the
//      music, without running a timer inside a timer; the listeners only record, and the loop
//      acts once libwayland's dispatch has returned. The runtime owns the connection and the
//      loop (the posix loop kit: posix/event_loop.h, tick_timers.h)
//  [x] screen metrics: the primary output (the compositor's first, or the one named by
//      TUNNIX_OUTPUT) in device pixels (its size times its scale), 96 DPI: 15 twips a pixel
// Window (saver only):
//  [x] control geometry in whole pixels; tab stops kept (no focus to move)
//  [x] picture_surface / repaint: the box's visible part inside a wl_shm buffer of the primary
//      output (two buffers, reused, each in a pool of its own; black outside the box), attached with only the
//      box damaged; while a frame callback is outstanding the surface is empty (nothing drawn
//      for a tick that cannot be shown) and repaint commits nothing
//  [x] frame_wanted: no while the primary output's last frame is not taken or its power is
//      off (zwlr_output_power_manager_v1, where the compositor has it; else every output
//      counts as on); nothing is shown on an output that is off, and while every output is off
//      the form's timers slow to the pacer's interval (saver/frame_pacer.h), the next tick due
//      at once when one comes on
//  [x] timers: every timer of the form (posix/tick_timers.h), missed ticks dropped
//  [x] media control: every media control of the form, the music module's player each
//      (posix/media_controls.h), their completions handed to the loop
// Events to the form's handlers:
//  [x] load, unload; key down (evdev codes to Windows virtual-key codes, key_codes.h): every
//      key press, every release, and each key already down when the keyboard comes; click
//      (press and release on any surface, PointerInput; a touch is a press and its release);
//      a scroll on any surface is a click; pointer move: every enter and motion, in the
//      primary output's device pixels (PointerInput: the enter that first brings the pointer
//      is the first report), and the pointer leaving for another client's surface above the
//      saver's (a move of a pixel); timer; media done
//  [x] saver: one surface per output on the overlay layer, anchored to every edge, exclusive
//      zone -1, keyboard interactivity exclusive (asked for again when an output goes, as
//      sway gives it to no other surface); black on every output, the box on the
//      primary one; outputs added are covered at once, removed ones dropped; a new size or
//      scale of the primary output, or a new primary, lays the box out again (on_resize)
// Module duties: none; hosts_modules is false (a module draws into an X window), and
// show_in_window only says so in the trace.
// Trace: installed by the Linux start-up when TUNNIX_TRACE=1 (stderr); says which path the
// saver takes (layer shell, or the fallback and why).
// Lacks:
//  - the first pointer report comes from the compositor's enter: Wayland tells no client where
//    the pointer is before it enters one of its surfaces;
//  - key codes follow the US layout's keys (no xkbcommon): the form only needs a key;
//  - another client's surface on the overlay layer (a notification daemon placed there) may be
//    drawn above the saver's: the layer shell leaves the order within a layer to the
//    compositor;
//  - fractional scales: the output's whole scale factor is used;
//  - without the layer shell (full-screen xdg_toplevel windows): keys only while a window has
//    the focus, and the compositor decides what may be shown above a full-screen window.
// Depends on: libwayland-client, the protocols generated at build time, the Linux services;
// FluidSynth and Qt only through the private modules they are loaded from.

#include <memory>
#include <string>

struct wl_display;

#include "platform/posix/event_loop.h"
#include "platform/posix/posix_runtime.h"
#include "platform/wayland/layer.h"

namespace tunnix::wayland {

class SaverWindow;

class WaylandRuntime final : public posix::PosixRuntime {
public:
    WaylandRuntime(int argc, char** argv);
    ~WaylandRuntime() override;
    // Connects to the compositor; the reason, with why in words, where it does not answer or
    // has neither the layer shell nor xdg-shell.
    Refusal connect(std::string* why);
    bool on_layer_shell() const;

    void show_modal(Form& form) override;
    void yield() override;
    int32_t screen_width_twips() override;
    int32_t screen_height_twips() override;
    float twips_per_pixel_x() override;
    float twips_per_pixel_y() override;

    // Modules are drawn into X windows; a Wayland session has none to give.
    bool hosts_modules() override { return false; }
    void show_in_window(Form& form, ForeignWindow target) override;

    bool pointer_blank() const { return cursor_count() < 0; }

protected:
    // The pointer's image is taken away on each enter while the count is below 0, which
    // the saver's load handler makes it before any surface is shown.
    void pointer_count_changed(int32_t) override {}

private:
    // Handles what is pending; with wait, first runs the due timers and sleeps until something
    // is pending or the next timer is due.
    void pump(bool wait);
    // Dispatches what was read; false when the connection has failed.
    bool dispatch();

    posix::EventLoop loop_;
    std::unique_ptr<wl_display, void (*)(wl_display*)> connection_;
    std::unique_ptr<SaverWindow> window_;  // on the connection; shown once
    bool showing_ = false;
    int argc_;
    char** argv_;
};

}  // namespace tunnix::wayland
