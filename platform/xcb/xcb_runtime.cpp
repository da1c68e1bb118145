#include "platform/xcb/xcb_runtime.h"

#include <signal.h>

#include <cstdlib>

#include "platform/posix/close_on_signal.h"
#include "platform/posix/qt_module.h"
#include "platform/xcb/saver_window.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::xcb {

XcbRuntime::XcbRuntime(std::unique_ptr<XDisplay> display, int argc, char** argv)
    : PosixRuntime(argc, argv), display_(std::move(display)), argc_(argc), argv_(argv) {
    twips_per_pixel_ = twips_per_pixel_for_dpi(display_->logical_dpi());
}

XcbRuntime::~XcbRuntime() = default;

void XcbRuntime::pointer_count_changed(int32_t) {
    if (window_) window_->apply_cursor();
}

namespace {

// The daemon stops a module with SIGTERM and expects it gone at once, and by that signal: an
// exit of its own is logged as an abnormal end. The process's end closes its sound stream,
// which stops the tune; the synthesizer's orderly close is skipped, as ExitSaver skips it.
// The end is safe in a signal handler, whatever the loop is doing.
void end_on_signal(int sig) { posix::end_by_signal(sig); }

}  // namespace

void XcbRuntime::show_in_window(Form& form, ForeignWindow target) {
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);

    xcb_connection_t* c = display_->connection();
    const xcb_window_t owner = target.screen_root ? display_->root() : xcb_window_t(target.id);
    if (owner == 0) end_now();
    // Events first, then the size: a window destroyed in between is seen either way.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_change_window_attributes_checked(c, owner, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        end_now();
    }
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, owner), nullptr);
    if (!geometry) end_now();
    const int32_t width = geometry->width, height = geometry->height;
    std::free(geometry);
    use_module_screen(owner, width, height);
    SaverWindow window(*this, form, owner, {0, 0, width, height});
    run_window(window);
}

void XcbRuntime::show_modal(Form& form) {
    if (form.desc().frame != FormFrame::NoneMaximized) {
        // Dialogs are Qt's: loaded now, and only now.
        posix::show_setup_dialog(form, argc_, argv_);
        return;
    }
    SaverWindow window(*this, form, module_owner_, {0, 0, screen_width_, screen_height_});
    run_window(window);
}

void XcbRuntime::run_window(SaverWindow& window) {
    window_ = &window;
    window.load();
    if (!window.gone()) {
        window.show();
        if (module_owner_ == 0) {
            posix::CloseOnSignal close_on_signal;
            while (!window.gone()) pump(true);
        } else {
            while (!window.gone()) pump(true);
        }
    }
    window_ = nullptr;
}

void XcbRuntime::yield() { pump(false); }

void XcbRuntime::pump(bool wait) {
    xcb_connection_t* c = display_->connection();
    SaverWindow* window = window_;
    if (wait && window) {
        const auto next = window->timers().run_due();
        if (window->gone()) return;
        xcb_flush(c);
        // Events that came in with a reply wait in xcb's queue, not on the socket.
        if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(c)) {
            window->handle(queued);
            std::free(queued);
        } else {
            loop_.wait(xcb_get_file_descriptor(c), next);
        }
    }
    if (in_pump_) return;
    in_pump_ = true;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if (window) window->handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(c)) {
        // The server has gone: nothing is left to show on.
        trace("window: the X connection was lost");
        end_now();
    }
    if (window) {
        window->after_events();
        loop_.hand_over(*window);
    }
    in_pump_ = false;
}

void XcbRuntime::know_screen() {
    if (screen_known_) return;
    const Monitors monitors = display_->monitors();
    screen_width_ = monitors.primary.width;
    screen_height_ = monitors.primary.height;
    screen_known_ = true;
}

void XcbRuntime::use_module_screen(xcb_window_t owner, int32_t width, int32_t height) {
    module_owner_ = owner;
    set_screen_size(width, height);
}

void XcbRuntime::set_screen_size(int32_t width, int32_t height) {
    screen_width_ = width;
    screen_height_ = height;
    screen_known_ = true;
}

int32_t XcbRuntime::screen_width_twips() {
    know_screen();
    return round_half_even(float(screen_width_) * twips_per_pixel_);
}

int32_t XcbRuntime::screen_height_twips() {
    know_screen();
    return round_half_even(float(screen_height_) * twips_per_pixel_);
}

float XcbRuntime::twips_per_pixel_x() { return twips_per_pixel_; }
float XcbRuntime::twips_per_pixel_y() { return twips_per_pixel_; }

}  // namespace tunnix::xcb
