#pragma once
// Platform layer: the template. Every duty of the contract, none of them done: each says
// through the trace that it is not available. Built with the Linux program, so the contract
// and this list cannot drift apart; a new layer starts as a copy of this folder
// (README.md says what each duty must do).
//
// Runtime:
//  [ ] another_copy_running
//  [ ] argument_text
//  [ ] end_now
//  [ ] show_cursor
//  [ ] profile functions and the Windows directory
//  [ ] show_modal
//  [ ] yield
//  [ ] screen metrics
//  [ ] frame_sheet_bytes
//  [ ] module duties: hosts_modules, argument_words, module_window_variable,
//      show_in_window, take_music_turn
// Window:
//  [ ] sliders, check box, geometry, tab stops
//  [ ] frame_wanted (answers true: every tick drawn)
//  [ ] picture_surface / repaint
//  [ ] timers
//  [ ] media control
// Events to the form's handlers:
//  [ ] load, unload, click, key down, pointer move, timer, media done
//  [ ] dialog
//  [ ] saver
// Trace: whatever sink the program installed.
// Lacks: everything above.
// Depends on: the contract alone.

#include "runtime/runtime.h"

namespace tunnix::platform_template {

class TemplateWindow final : public Window {
public:
    int32_t slider_position(std::string_view slider) override;
    void set_slider_position(std::string_view slider, int32_t position) override;
    CheckState check_state(std::string_view box) override;
    void set_check_state(std::string_view box, CheckState state) override;

    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    void set_tab_stop(std::string_view control, bool tab_stop) override;

    bool frame_wanted(std::string_view box) override;
    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;

    void set_timer_interval(std::string_view timer, int32_t interval_ms) override;

    void set_media_file_name(std::string_view control, std::string_view path) override;
    void media_command(std::string_view control, MediaCommand command) override;
};

class TemplateRuntime final : public Runtime {
public:
    bool another_copy_running() override;
    std::string argument_text() override;
    [[noreturn]] void end_now() override;

    int32_t show_cursor(int32_t show) override;

    int32_t get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                    std::string_view file) override;
    bool write_private_profile_string(std::string_view section, std::string_view key, std::string_view value,
                                      std::string_view file) override;
    ProfileFileState profile_file_state(std::string_view file) override;
    uint32_t get_windows_directory(char* buffer, uint32_t size) override;

    void show_modal(Form& form) override;
    void yield() override;

    int32_t screen_width_twips() override;
    int32_t screen_height_twips() override;
    float twips_per_pixel_x() override;
    float twips_per_pixel_y() override;

    std::span<const uint8_t> frame_sheet_bytes() override;

    bool hosts_modules() override;
    std::vector<std::string> argument_words() override;
    std::optional<std::string> module_window_variable() override;
    void show_in_window(Form& form, ForeignWindow target) override;
    bool take_music_turn() override;
};

}  // namespace tunnix::platform_template
