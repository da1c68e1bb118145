#pragma once
// The runtime of a start that shows no window (no "/c" or "/s"): the Linux services alone,
// with no display joined, so that such a start ends at once whatever the session's display
// server does. Its window duties are never asked for; each says so in the trace if it is.

#include "platform/posix/posix_runtime.h"
#include "runtime/trace.h"

namespace tunnix::linux_main {

class NoWindowRuntime final : public posix::PosixRuntime {
public:
    using PosixRuntime::PosixRuntime;

    void show_modal(Form&) override { trace("window: no display was joined for this start"); }
    void yield() override {}
    int32_t screen_width_twips() override { return 0; }
    int32_t screen_height_twips() override { return 0; }
    // 96 DPI, as the layers assume of a screen that says nothing of its own.
    float twips_per_pixel_x() override { return 15.0f; }
    float twips_per_pixel_y() override { return 15.0f; }
    bool hosts_modules() override { return false; }
    void show_in_window(Form&, ForeignWindow) override { trace("window: no display was joined for this start"); }
};

}  // namespace tunnix::linux_main
