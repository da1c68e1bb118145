#pragma once
// The Wayland layer as the Linux program's main sees it (platform/linux/main.cpp): every Linux
// window layer offers the same call, in its own namespace.

#include <memory>

#include "runtime/runtime.h"

namespace tunnix::wayland {

// Why the layer does not serve the session.
enum class Refusal {
    None,            // it serves
    NoSession,       // no WAYLAND_DISPLAY
    NoCompositor,    // nothing listens on the socket
    Silent,          // the compositor took the connection and did not answer in time
    Gone,            // the connection failed while the compositor was asked what it offers
    NoLayerShell,    // the compositor answered with neither the layer shell nor xdg-shell
    NoSurfaces,      // the compositor answered without wl_compositor or wl_shm
};

// The layer's runtime when this session offers it: a Wayland session (WAYLAND_DISPLAY) whose
// compositor answers and has the layer shell or xdg-shell. Nothing otherwise, with a trace
// line saying why (and the reason in *refusal); where the compositor answered without them,
// the toolkit is asked for its Wayland platform (QT_QPA_PLATFORM), so that the saver's
// fallback window goes to the same compositor; where it did not answer, the toolkit is kept
// away from it. libwayland's own messages go to the trace.
std::unique_ptr<Runtime> open_layer(int argc, char** argv, Refusal* refusal = nullptr);

}  // namespace tunnix::wayland
