#include "platform/wayland/wayland_runtime.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/qt_module.h"
#include "platform/wayland/layer.h"
#include "platform/wayland/saver_window.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::wayland {

std::unique_ptr<Runtime> open_layer(int argc, char** argv) {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return nullptr;
    std::string why;
    auto runtime = std::make_unique<WaylandRuntime>(argc, argv);
    if (!runtime->connect(&why)) {
        trace("wayland: " + why + ": not the layer-shell saver");
        // The compositor answered without the layer shell: the toolkit's window goes to it
        // rather than to an X server beside it.
        if (why.find("no compositor") == std::string::npos && !std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        return nullptr;
    }
    return runtime;
}

WaylandRuntime::WaylandRuntime(int argc, char** argv) : PosixRuntime(argc, argv), argc_(argc), argv_(argv) {}

bool WaylandRuntime::connect(std::string* why) {
    window_ = SaverWindow::connect(*this, [this] { return pointer_blank(); }, why);
    return window_ != nullptr;
}

WaylandRuntime::~WaylandRuntime() = default;

void WaylandRuntime::show_in_window(Form&, ForeignWindow) {
    trace("window: a module draws only into an X window");
}

void WaylandRuntime::show_modal(Form& form) {
    if (form.desc().frame != FormFrame::NoneMaximized) {
        // Dialogs are Qt's: loaded now, and only now.
        posix::show_setup_dialog(form, argc_, argv_);
        return;
    }
    if (!window_ || showing_) return;
    showing_ = true;
    window_->show_modal(form);
    showing_ = false;
    window_.reset();
}

void WaylandRuntime::yield() {
    if (window_) window_->yield();
}

// A compositor reports no logical DPI: one of our pixels is one device pixel, at the default.
int32_t WaylandRuntime::screen_width_twips() {
    return window_ ? round_half_even(float(window_->screen_width()) * kDefaultTwipsPerPixel) : 0;
}
int32_t WaylandRuntime::screen_height_twips() {
    return window_ ? round_half_even(float(window_->screen_height()) * kDefaultTwipsPerPixel) : 0;
}
float WaylandRuntime::twips_per_pixel_x() { return kDefaultTwipsPerPixel; }
float WaylandRuntime::twips_per_pixel_y() { return kDefaultTwipsPerPixel; }

}  // namespace tunnix::wayland
