#pragma once
// The native X layer as the Linux program's main sees it (platform/linux/main.cpp): every
// Linux window layer offers the same call, in its own namespace.

#include <memory>

#include "runtime/runtime.h"

namespace tunnix::xcb {

// The layer's runtime when this session offers it: an X server answers on $DISPLAY and the
// session does not ask the toolkit for another platform ($QT_QPA_PLATFORM without "xcb").
// Nothing otherwise.
std::unique_ptr<Runtime> open_layer(int argc, char** argv);

}  // namespace tunnix::xcb
