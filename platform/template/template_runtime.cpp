/*
 * Stands in for a platform layer. Each Window and Runtime duty writes one trace line naming itself
 * and hands back a neutral value: zero, false, an empty string, span or list, a default-built
 * geometry or surface, the caller's default for a profile read, or Cleared for a check box. The
 * static_asserts tie both classes to the contract when the code is compiled. frame_wanted alone
 * traces nothing and answers true, and end_now alone does not return.
 */
#include "platform/template/template_runtime.h"

#include <cstdlib>
#include <string>
#include <type_traits>

#include "runtime/trace.h"

namespace tunnix::platform_template {

// The compiler accepts an abstract final class without a word while nothing makes one: these
// turn a duty of the contract with no stub here into a build error.
static_assert(!std::is_abstract_v<TemplateWindow>, "TemplateWindow lacks a duty of Window (runtime/runtime.h)");
static_assert(!std::is_abstract_v<TemplateRuntime>, "TemplateRuntime lacks a duty of Runtime (runtime/runtime.h)");

namespace {
// Each call traces again, so a duty called on every tick writes a line on every tick; the text is
// "template: " followed by the duty's name.
void not_available(std::string_view duty) { trace("template: " + std::string(duty) + " is not available"); }
}  // namespace

int32_t TemplateWindow::slider_position(std::string_view) {
    not_available("slider_position");
    return 0;
}
void TemplateWindow::set_slider_position(std::string_view, int32_t) { not_available("set_slider_position"); }
CheckState TemplateWindow::check_state(std::string_view) {
    not_available("check_state");
    return CheckState::Cleared;
}
void TemplateWindow::set_check_state(std::string_view, CheckState) { not_available("set_check_state"); }
BoxGeometry TemplateWindow::control_geometry(std::string_view) {
    not_available("control_geometry");
    return {};
}
void TemplateWindow::set_control_geometry(std::string_view, BoxGeometry) { not_available("set_control_geometry"); }
void TemplateWindow::set_tab_stop(std::string_view, bool) { not_available("set_tab_stop"); }
// Every tick drawn, as a layer that knows nothing of the display.
bool TemplateWindow::frame_wanted(std::string_view) { return true; }
// A default-built Surface comes back, so the caller gets no pixels to draw into.
Surface TemplateWindow::picture_surface(std::string_view) {
    not_available("picture_surface");
    return {};
}
void TemplateWindow::repaint(std::string_view) { not_available("repaint"); }
void TemplateWindow::set_timer_interval(std::string_view, int32_t) { not_available("set_timer_interval"); }
void TemplateWindow::set_media_file_name(std::string_view, std::string_view) { not_available("set_media_file_name"); }
void TemplateWindow::media_command(std::string_view, MediaCommand) { not_available("media_command"); }

bool TemplateRuntime::another_copy_running() {
    not_available("another_copy_running");
    return false;
}
std::string TemplateRuntime::argument_text() {
    not_available("argument_text");
    return {};
}
void TemplateRuntime::end_now() {
    not_available("end_now");
    // std::_Exit ends the process with status 0 at once, without running atexit handlers or static
    // destructors, which keeps the [[noreturn]] on the declaration true.
    std::_Exit(0);  // the one duty that cannot return
}
int32_t TemplateRuntime::show_cursor(int32_t) {
    not_available("show_cursor");
    return 0;
}
int32_t TemplateRuntime::get_private_profile_int(std::string_view, std::string_view, int32_t default_value,
                                                 std::string_view) {
    not_available("get_private_profile_int");
    // Handing back the caller's default makes every read look like a key absent from the file.
    return default_value;
}
bool TemplateRuntime::write_private_profile_string(std::string_view, std::string_view, std::string_view,
                                                   std::string_view) {
    not_available("write_private_profile_string");
    return false;
}
ProfileFileState TemplateRuntime::profile_file_state(std::string_view file) {
    not_available("profile_file_state");
    // The file's name comes back as given, and the rest is default-built.
    return {std::string(file), {}};
}

uint32_t TemplateRuntime::get_windows_directory(char* buffer, uint32_t size) {
    not_available("get_windows_directory");
    // When the caller gave room for at least one char, the buffer is left holding empty text so
    // that reading it is defined; a null buffer or a size of 0 is not touched. The 0 returned is
    // the length of that text.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
void TemplateRuntime::show_modal(Form&) { not_available("show_modal"); }
void TemplateRuntime::yield() { not_available("yield"); }
int32_t TemplateRuntime::screen_width_twips() {
    not_available("screen_width_twips");
    return 0;
}
int32_t TemplateRuntime::screen_height_twips() {
    not_available("screen_height_twips");
    return 0;
}
float TemplateRuntime::twips_per_pixel_x() {
    not_available("twips_per_pixel_x");
    return 15;
}
float TemplateRuntime::twips_per_pixel_y() {
    not_available("twips_per_pixel_y");
    return 15;
}
std::span<const uint8_t> TemplateRuntime::frame_sheet_bytes() {
    not_available("frame_sheet_bytes");
    return {};
}
bool TemplateRuntime::hosts_modules() {
    not_available("hosts_modules");
    return false;
}
std::vector<std::string> TemplateRuntime::argument_words() {
    not_available("argument_words");
    return {};
}
std::optional<std::string> TemplateRuntime::module_window_variable() {
    not_available("module_window_variable");
    return std::nullopt;
}
void TemplateRuntime::show_in_window(Form&, ForeignWindow) { not_available("show_in_window"); }
bool TemplateRuntime::take_music_turn() {
    not_available("take_music_turn");
    return false;
}

}  // namespace tunnix::platform_template
