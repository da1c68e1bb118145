#pragma once
// The Linux program as an XScreenSaver module: the saver drawn into a window that another
// client owns (the daemon's window on one monitor, or its settings dialog's preview).
//
// Provides:
//  - the module start, read from the command line before the start procedure runs
//    (module_options.h): no single-copy rule, so the daemon can run one copy per monitor;
//  - the saver window (saver_window.h, its paint path unchanged) made a child of that window,
//    covering it, transparent for input: clicks, keys and the pointer's look stay the owner's;
//  - the layout from that window's size, followed when it is resized (ConfigureNotify);
//  - the end: SIGTERM, SIGINT or SIGHUP end the process at once, which stops the tune (its
//    sound stream closes with the process); no unload handler runs, as with ExitSaver. The
//    window destroyed (DestroyNotify), or a bad or missing window id: the process ends quietly;
//  - one tune among copies side by side (music_lock.h): a copy that finds the lock held stays
//    silent and asks again every 250 ms, so the tune comes back if the playing copy goes.
// Limits:
//  - X11 only: on any other platform a module start ends at once, drawing nothing;
//  - --root without $XSCREENSAVER_WINDOW draws on the default screen's root window as a plain
//    child window, with no care for a window manager.

#include <optional>

#include "app/module_options.h"

namespace tunnix::qt {

// The module start argv asks for, with $XSCREENSAVER_WINDOW; nothing when it holds no
// module switch.
std::optional<ModuleStart> module_start_request(int argc, char** argv);

// Runs the module until its window goes or a signal ends it; never returns.
[[noreturn]] void run_module(int argc, char** argv, const ModuleStart& start);

}  // namespace tunnix::qt
