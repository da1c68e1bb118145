#include "platform/wayland/wayland_runtime.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/embedded_assets.h"
#include "platform/posix/linux_paths.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/qt_module.h"
#include "platform/posix/single_instance.h"
#include "platform/wayland/layer.h"
#include "platform/wayland/saver_window.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::wayland {

namespace {

// One of our pixels is one device pixel, at 96 DPI, as the X layers assume of a screen that
// reports no DPI of its own.
constexpr float kTwipsPerPixel = 15.0f;

std::filesystem::path settings_file(std::string_view file) { return posix::windows_directory() / posix::native_path(file); }

}  // namespace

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

WaylandRuntime::WaylandRuntime(int argc, char** argv)
    : argc_(argc), argv_(argv), argument_text_(posix::argument_text(argc, argv)) {}

bool WaylandRuntime::connect(std::string* why) {
    window_ = SaverWindow::connect(*this, [this] { return pointer_blank(); }, why);
    return window_ != nullptr;
}

WaylandRuntime::~WaylandRuntime() = default;

bool WaylandRuntime::another_copy_running() { return posix::another_copy_running(); }
std::string WaylandRuntime::argument_text() { return argument_text_; }
void WaylandRuntime::end_now() { ::_exit(0); }

int32_t WaylandRuntime::show_cursor(int32_t show) {
    if (show != 0) {
        if (cursor_count_ < INT32_MAX) ++cursor_count_;
    } else {
        if (cursor_count_ > INT32_MIN) --cursor_count_;
    }
    return cursor_count_;
}

int32_t WaylandRuntime::get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                                std::string_view file) {
    return posix::profile::read_int(settings_file(file), section, key, default_value);
}

bool WaylandRuntime::write_private_profile_string(std::string_view section, std::string_view key,
                                                  std::string_view value, std::string_view file) {
    return posix::profile::write_string(settings_file(file), section, key, value);
}

uint32_t WaylandRuntime::get_windows_directory(char* buffer, uint32_t size) {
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

void WaylandRuntime::show_modal(Form& form) {
    if (form.desc().frame != FormFrame::NoneMaximized) {
        // Dialogs are Qt's: loaded now, and only now.
        if (const posix::QtModule* qt = posix::load_qt_module()) qt->show_modal(form, argc_, argv_);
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

int32_t WaylandRuntime::screen_width_twips() {
    return window_ ? round_half_even(float(window_->screen_width()) * kTwipsPerPixel) : 0;
}
int32_t WaylandRuntime::screen_height_twips() {
    return window_ ? round_half_even(float(window_->screen_height()) * kTwipsPerPixel) : 0;
}
float WaylandRuntime::twips_per_pixel_x() { return kTwipsPerPixel; }
float WaylandRuntime::twips_per_pixel_y() { return kTwipsPerPixel; }

std::span<const uint8_t> WaylandRuntime::frame_sheet_bytes() { return posix::embedded_frame_sheet(); }

}  // namespace tunnix::wayland
