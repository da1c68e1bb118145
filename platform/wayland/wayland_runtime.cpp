#include "platform/wayland/wayland_runtime.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <wayland-client.h>

#include "platform/posix/qt_module.h"
#include "platform/wayland/layer.h"
#include "platform/wayland/saver_window.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::wayland {

namespace {

// libwayland writes its complaints (a runtime folder that is not set, a protocol error) to
// stderr itself; they belong with the program's other words, in the trace.
void libwayland_said(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    trace("wayland: libwayland: " + line);
}

}  // namespace

std::unique_ptr<Runtime> open_layer(int argc, char** argv, Refusal* refusal) {
    Refusal ignored;
    Refusal& why_code = refusal ? *refusal : ignored;
    why_code = Refusal::NoSession;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return nullptr;
    wl_log_set_handler_client(libwayland_said);
    std::string why;
    auto runtime = std::make_unique<WaylandRuntime>(argc, argv);
    why_code = runtime->connect(&why);
    if (why_code == Refusal::None) {
        // A compositor without the layer shell (GNOME's, Weston) may have no X server beside
        // it that Qt would pick by itself: the dialog goes to the compositor.
        if (!runtime->on_layer_shell() && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        return runtime;
    }
    trace("wayland: " + why + ": not the native Wayland saver");
    switch (why_code) {
        case Refusal::NoLayerShell:
        case Refusal::NoSurfaces:
            // The compositor answered: the toolkit's window goes to it rather than to an X
            // server beside it.
            if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "wayland", 1);
            break;
        case Refusal::Silent:
            // The toolkit would wait on it for ever too: only an X server may serve it.
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            break;
        case Refusal::None:
        case Refusal::NoSession:
        case Refusal::NoCompositor:
        case Refusal::Gone:
            break;
    }
    return nullptr;
}

WaylandRuntime::WaylandRuntime(int argc, char** argv) : PosixRuntime(argc, argv), argc_(argc), argv_(argv) {}

Refusal WaylandRuntime::connect(std::string* why) {
    Refusal refusal = Refusal::None;
    window_ = SaverWindow::connect(*this, [this] { return pointer_blank(); }, why, &refusal);
    return window_ ? Refusal::None : refusal;
}

WaylandRuntime::~WaylandRuntime() = default;

bool WaylandRuntime::on_layer_shell() const { return window_ && window_->on_layer_shell(); }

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
