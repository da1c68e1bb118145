#include "platform/xcb/xcb_runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/posix/embedded_assets.h"
#include "platform/posix/linux_paths.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/qt_module.h"
#include "platform/posix/single_instance.h"
#include "platform/xcb/saver_window.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::xcb {

namespace {

int close_pipe[2] = {-1, -1};

void request_close(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(close_pipe[1], &byte, 1);
}

// While the saver's window is shown, SIGTERM and SIGINT are close requests from outside, like
// the window manager's: the unload handler runs and the modal display returns.
class CloseOnSignal {
public:
    CloseOnSignal() {
        if (close_pipe[0] < 0 && ::pipe2(close_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = request_close;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_ = ::sigaction(SIGTERM, &action, &old_term_) == 0 && ::sigaction(SIGINT, &action, &old_int_) == 0;
    }
    ~CloseOnSignal() {
        if (!installed_) return;
        ::sigaction(SIGTERM, &old_term_, nullptr);
        ::sigaction(SIGINT, &old_int_, nullptr);
    }
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

private:
    struct sigaction old_term_ {};
    struct sigaction old_int_ {};
    bool installed_ = false;
};

std::filesystem::path settings_file(std::string_view file) { return posix::windows_directory() / posix::native_path(file); }

void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

XcbRuntime::XcbRuntime(std::unique_ptr<XDisplay> display, int argc, char** argv)
    : display_(std::move(display)), argc_(argc), argv_(argv), argument_text_(posix::argument_text(argc, argv)) {
    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
    twips_per_pixel_ = twips_per_pixel_for_dpi(display_->logical_dpi());
}

XcbRuntime::~XcbRuntime() {
    for (int fd : wake_pipe_)
        if (fd >= 0) ::close(fd);
}

bool XcbRuntime::another_copy_running() { return module_owner_ == 0 && posix::another_copy_running(); }

std::string XcbRuntime::argument_text() { return argument_text_; }

void XcbRuntime::end_now() { ::_exit(0); }

int32_t XcbRuntime::show_cursor(int32_t show) {
    if (show != 0) {
        if (cursor_count_ < INT32_MAX) ++cursor_count_;
    } else if (cursor_count_ > INT32_MIN) {
        --cursor_count_;
    }
    if (window_) window_->apply_cursor();
    return cursor_count_;
}

int32_t XcbRuntime::get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                            std::string_view file) {
    return posix::profile::read_int(settings_file(file), section, key, default_value);
}

bool XcbRuntime::write_private_profile_string(std::string_view section, std::string_view key, std::string_view value,
                                              std::string_view file) {
    return posix::profile::write_string(settings_file(file), section, key, value);
}

uint32_t XcbRuntime::get_windows_directory(char* buffer, uint32_t size) {
    const std::string dir = posix::windows_directory_text();
    const auto length = static_cast<uint32_t>(dir.size());
    if (!buffer || size == 0) return length + 1;
    if (length < size) {
        std::memcpy(buffer, dir.data(), length);
        buffer[length] = '\0';
        return length;
    }
    // Too small: as on Windows, the size needed (NUL included); the buffer holds what fits.
    std::memcpy(buffer, dir.data(), size - 1);
    buffer[size - 1] = '\0';
    return length + 1;
}

void XcbRuntime::show_modal(Form& form) {
    if (form.desc().frame != FormFrame::NoneMaximized) {
        // Dialogs are Qt's: loaded now, and only now.
        if (const posix::QtModule* qt = posix::load_qt_module()) qt->show_modal(form, argc_, argv_);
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
            CloseOnSignal close_on_signal;
            while (!window.gone()) pump(true);
        } else {
            while (!window.gone()) pump(true);
        }
    }
    window_ = nullptr;
}

void XcbRuntime::post_media_done(std::string control, int16_t code) {
    {
        std::lock_guard lock(media_mutex_);
        media_done_.emplace_back(std::move(control), code);
    }
    const char byte = 1;
    if (wake_pipe_[1] >= 0) {
        [[maybe_unused]] ssize_t written = ::write(wake_pipe_[1], &byte, 1);
    }
}

void XcbRuntime::yield() { pump(false); }

void XcbRuntime::pump(bool wait) {
    xcb_connection_t* c = display_->connection();
    SaverWindow* window = window_;
    if (wait && window) {
        const Clock::time_point next = window->run_due_timers(Clock::now());
        if (window->gone()) return;
        xcb_flush(c);
        pollfd fds[3] = {{xcb_get_file_descriptor(c), POLLIN, 0},
                         {close_pipe[0], POLLIN, 0},
                         {wake_pipe_[0], POLLIN, 0}};
        // Events that came in with a reply wait in xcb's queue, not on the socket.
        if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(c)) {
            window->handle(queued);
            std::free(queued);
        } else {
            const auto left = next - Clock::now();
            if (left > Clock::duration::zero()) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
                ::ppoll(fds, 3, &timeout, nullptr);
            }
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
    if (window) window->after_events();
    if (close_pipe[0] >= 0) {
        char byte;
        if (::read(close_pipe[0], &byte, 1) > 0) {
            drain(close_pipe[0]);
            if (window) window->close_request();
        }
    }
    if (wake_pipe_[0] >= 0) {
        drain(wake_pipe_[0]);
        std::vector<std::pair<std::string, int16_t>> done;
        {
            std::lock_guard lock(media_mutex_);
            done.swap(media_done_);
        }
        for (const auto& [control, code] : done)
            if (window) window->media_done(control, code);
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

std::span<const uint8_t> XcbRuntime::frame_sheet_bytes() { return posix::embedded_frame_sheet(); }

}  // namespace tunnix::xcb
