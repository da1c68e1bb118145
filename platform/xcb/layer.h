#pragma once
// The native X layer as the Linux program's main sees it (platform/linux/main.cpp): every
// Linux window layer offers the same two calls, in its own namespace.

#include <memory>
#include <optional>

#include "app/module_options.h"
#include "runtime/runtime.h"

namespace tunnix::xcb {

// The layer's runtime when this session offers it: an X server answers on $DISPLAY and the
// session does not ask the toolkit for another platform ($QT_QPA_PLATFORM without "xcb").
// Nothing otherwise.
std::unique_ptr<Runtime> open_layer(int argc, char** argv);

// The module start argv asks for, with $XSCREENSAVER_WINDOW; nothing when it holds no module
// switch.
std::optional<ModuleStart> module_start_request(int argc, char** argv);

// Runs the XScreenSaver module until its window goes or a signal ends it; never returns.
// Where no X server answers, or the session asks for another platform, it ends at once,
// drawing nothing.
[[noreturn]] void run_module(int argc, char** argv, const ModuleStart& start);

}  // namespace tunnix::xcb
