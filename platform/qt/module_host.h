#pragma once
// The Qt layer's part of a module run (the start procedure decides on one and the music
// turn is the module form's): the saver window drawn into a window that another X client
// owns (the daemon's window on one monitor, or its settings dialog's preview).
//
// Provides:
//  - the saver window (saver_window.h, its paint path unchanged) made a child of that window,
//    covering it, transparent for input: clicks, keys and the pointer's look stay the owner's;
//  - that window's size as the screen metrics, followed when it is resized (ConfigureNotify);
//  - the end: SIGTERM, SIGINT or SIGHUP end the process at once, which stops the tune (its
//    sound stream closes with the process); no unload handler runs, as with ExitSaver. The
//    window destroyed (DestroyNotify), or a window id the server does not know: the process
//    ends quietly.
// Limits:
//  - X11 only: on any other platform a module start ends at once, drawing nothing;
//  - the screen's root window (--root without $XSCREENSAVER_WINDOW) gets a plain child
//    window, with no care for a window manager.

#include "runtime/runtime.h"

namespace tunnix::qt {

class QtRuntime;

// QtRuntime::show_in_window: returns when the window has gone.
void show_in_foreign_window(QtRuntime& rt, Form& form, ForeignWindow target);

}  // namespace tunnix::qt
