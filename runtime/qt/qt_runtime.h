#pragma once
// The window runtime on Qt 6 Widgets, for the Linux program.
//
// Provides:
//  - single instance (flock, single_instance.h), argument text (argv[1..] joined),
//    immediate end (_exit, no teardown);
//  - the pointer display counter: our own counter, the application's cursor blank below 0;
//  - the profile functions and the Windows directory ($XDG_CONFIG_HOME/tunnix,
//    profile_file.h, linux_paths.h);
//  - modal display: the form's window is built from its table, on_load runs before it is
//    shown, a nested event loop runs until it has gone; a close request from outside (the
//    window manager, SIGTERM or SIGINT) runs on_unload first;
//  - yield (one processEvents), timers (Qt::PreciseTimer), screen metrics in twips from the
//    primary screen's logical DPI, computed once, with Qt's own high-DPI scaling off so that
//    one pixel of ours is one device pixel;
//  - the saver window (saver_window.h) and the setup dialog (dialog_window.h);
//  - the media control through FluidSynth (fluid_media.h), its completion queued to the UI
//    thread;
//  - the frame sheet and the icon, compiled into the program (embedded_assets.h).
// Limits:
//  - the saver's animation stays on the primary screen; other screens get a black cover;
//  - the QApplication is made only when a window is about to be shown, so a second copy and
//    the modes that show nothing never connect to the display.

#include <memory>
#include <string>

#include "runtime/linux/fluid_media.h"
#include "runtime/runtime.h"

class QApplication;

namespace tunnix {

class FormWindow;

struct QtRuntimeOptions {
    // Logical dots per inch to use instead of the primary screen's; 0: the screen's.
    // For tests on platforms that report a fixed DPI.
    float forced_dpi = 0;
    // How the media control plays (SoundFonts, audio output); the defaults suit a desktop.
    // For tests that render to a file.
    posix::FluidMediaOptions media;
};

// Thrown by a runtime whose immediate end must leave the process running (tests). A window
// that catches it from a handler stops delivering events and goes, without unload.
struct ProgramEnded {};

class QtRuntime : public Runtime {
public:
    QtRuntime(int argc, char** argv, QtRuntimeOptions options = {});
    ~QtRuntime() override;

    bool another_copy_running() override;
    std::string argument_text() override;
    [[noreturn]] void end_now() override;

    int32_t show_cursor(int32_t show) override;

    int32_t get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                    std::string_view file) override;
    bool write_private_profile_string(std::string_view section, std::string_view key, std::string_view value,
                                      std::string_view file) override;
    uint32_t get_windows_directory(char* buffer, uint32_t size) override;

    void show_modal(Form& form) override;
    void yield() override;

    int32_t screen_width_twips() override;
    int32_t screen_height_twips() override;
    float twips_per_pixel_x() override;
    float twips_per_pixel_y() override;

    std::span<const uint8_t> frame_sheet_bytes() override;

    // The first half of show_modal: builds the form's window, runs on_load and shows it.
    // Returns nothing when a handler ended the program (only a test runtime gets here).
    std::unique_ptr<FormWindow> open(Form& form);

    int32_t cursor_count() const { return cursor_count_; }
    const QtRuntimeOptions& options() const { return options_; }

private:
    void ensure_application();
    void apply_cursor();

    std::string argument_text_;
    QtRuntimeOptions options_;
    int qt_argc_ = 1;
    char* qt_argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
    int32_t cursor_count_ = 0;
    bool cursor_blank_ = false;
    bool metrics_known_ = false;
    float twips_per_pixel_x_ = 15;
    float twips_per_pixel_y_ = 15;
};

}  // namespace tunnix
