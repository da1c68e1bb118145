#include "platform/wayland/wayland_runtime.h"

#include <unistd.h>

#include <cerrno>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <wayland-client.h>

#include "platform/posix/close_on_signal.h"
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

namespace {

void disconnect(wl_display* display) {
    if (display) wl_display_disconnect(display);
}

}  // namespace

WaylandRuntime::WaylandRuntime(int argc, char** argv)
    : PosixRuntime(argc, argv), connection_(nullptr, disconnect), argc_(argc), argv_(argv) {}

Refusal WaylandRuntime::connect(std::string* why) {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    const std::string at = socket && *socket ? socket : "wayland-0";
    connection_.reset(wl_display_connect(nullptr));
    if (!connection_) {
        *why = "no compositor answers at " + at;
        return Refusal::NoCompositor;
    }
    Refusal refusal = Refusal::None;
    window_ = SaverWindow::open(*this, connection_.get(), loop_, [this] { return pointer_blank(); }, at, why, &refusal);
    return window_ ? Refusal::None : refusal;
}

// The window's proxies go before the connection they live on.
WaylandRuntime::~WaylandRuntime() { window_.reset(); }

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
    window_->load(form);
    if (!window_->gone()) {
        window_->show();
        // While the window is shown, SIGTERM and SIGINT are closes from outside.
        posix::CloseOnSignal close_on_signal;
        while (!window_->gone()) pump(true);
    }
    showing_ = false;
    window_.reset();
}

void WaylandRuntime::yield() { pump(false); }

bool WaylandRuntime::dispatch() {
    if (wl_display_dispatch_pending(connection_.get()) < 0) {
        window_->connection_lost();
        return false;
    }
    window_->after_events();
    return true;
}

void WaylandRuntime::pump(bool wait) {
    if (!window_ || window_->lost()) return;
    wl_display* display = connection_.get();
    // Without wait the deadline has passed: the connection is only looked at.
    const auto deadline = wait ? window_->timers().run_due() : posix::TickTimers::Clock::time_point{};
    if (!dispatch() || window_->gone()) return;
    while (wl_display_prepare_read(display) != 0)
        if (!dispatch() || window_->gone()) return;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        window_->connection_lost();
        return;
    }
    if (!loop_.wait(wl_display_get_fd(display), deadline)) {
        wl_display_cancel_read(display);
    } else if (wl_display_read_events(display) < 0) {
        window_->connection_lost();
        return;
    }
    if (dispatch()) loop_.hand_over(*window_);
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
