#pragma once
// The Wayland layer as the Linux program's main sees it (platform/linux/main.cpp): every Linux
// window layer offers the same call, in its own namespace.

#include <memory>

#include "runtime/runtime.h"

namespace tunnix::wayland {

// The layer's runtime when this session offers it: a Wayland session (WAYLAND_DISPLAY) whose
// compositor answers and has the layer shell. Nothing otherwise, with a trace line saying
// why; where the compositor answered without the layer shell, the toolkit is asked for its
// Wayland platform (QT_QPA_PLATFORM), so that the saver's fallback window goes to the same
// compositor.
std::unique_ptr<Runtime> open_layer(int argc, char** argv);

}  // namespace tunnix::wayland
