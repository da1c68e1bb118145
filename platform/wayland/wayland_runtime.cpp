#include "platform/wayland/wayland_runtime.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/wayland/saver_window.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::wayland {

namespace {

constexpr float kTwipsPerPixel = 15.0f;

class WaylandRuntime final : public Runtime {
public:
    explicit WaylandRuntime(Runtime& fallback) : fallback_(fallback) {}

    bool another_copy_running() override { return fallback_.another_copy_running(); }
    std::string argument_text() override { return fallback_.argument_text(); }
    [[noreturn]] void end_now() override {
        fallback_.end_now();
        std::abort();  // never reached: the fallback's end_now does not return
    }

    int32_t show_cursor(int32_t show) override {
        cursor_count_ = fallback_.show_cursor(show);
        return cursor_count_;
    }

    int32_t get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                    std::string_view file) override {
        return fallback_.get_private_profile_int(section, key, default_value, file);
    }
    bool write_private_profile_string(std::string_view section, std::string_view key, std::string_view value,
                                      std::string_view file) override {
        return fallback_.write_private_profile_string(section, key, value, file);
    }
    uint32_t get_windows_directory(char* buffer, uint32_t size) override {
        return fallback_.get_windows_directory(buffer, size);
    }

    void show_modal(Form& form) override {
        if (form.desc().frame != FormFrame::NoneMaximized) return fallback_.show_modal(form);
        std::string why;
        std::unique_ptr<SaverWindow> window =
            SaverWindow::connect(*this, form, [this] { return cursor_count_ < 0; }, &why);
        if (!window) {
            trace("wayland: " + why + ": the saver is the toolkit's full-screen window");
            // The toolkit goes to the same compositor, which answered, before any X server
            // it may also find; where no compositor answered it looks for itself.
            if (why.find("no compositor") == std::string::npos && !std::getenv("QT_QPA_PLATFORM"))
                ::setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
            return fallback_.show_modal(form);
        }
        window_ = window.get();
        window->show_modal();
        window_ = nullptr;
    }

    void yield() override {
        if (window_) return window_->yield();
        fallback_.yield();
    }

    int32_t screen_width_twips() override {
        if (window_) return round_half_even(float(window_->screen_width()) * kTwipsPerPixel);
        return fallback_.screen_width_twips();
    }
    int32_t screen_height_twips() override {
        if (window_) return round_half_even(float(window_->screen_height()) * kTwipsPerPixel);
        return fallback_.screen_height_twips();
    }
    float twips_per_pixel_x() override { return window_ ? kTwipsPerPixel : fallback_.twips_per_pixel_x(); }
    float twips_per_pixel_y() override { return window_ ? kTwipsPerPixel : fallback_.twips_per_pixel_y(); }

    std::span<const uint8_t> frame_sheet_bytes() override { return fallback_.frame_sheet_bytes(); }

private:
    Runtime& fallback_;
    SaverWindow* window_ = nullptr;
    int32_t cursor_count_ = 0;
};

}  // namespace

bool session_is_wayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (session && std::string_view(session) == "wayland");
}

std::unique_ptr<Runtime> make_runtime(int, char**, Runtime& fallback) {
    return std::make_unique<WaylandRuntime>(fallback);
}

}  // namespace tunnix::wayland
