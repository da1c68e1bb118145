#pragma once
// The facilities the program relies on from the platform: one interface, implemented by
// platform/win32 (Win32 API), platform/xcb (X, natively), platform/wayland (the layer shell),
// platform/qt (Qt 6 Widgets), platform/template (every duty a stub) and tests/support (the
// fake). The Linux layers take the duties that are not about windows from platform/posix.
// The portable code reaches the platform only through Runtime and Window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/form.h"
#include "runtime/media_command.h"

namespace tunnix {

// A box's geometry in twips, as set and as read back (whole pixels converted back).
struct BoxGeometry {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

// How a surface's pixels hold a colour: 2 or 4 bytes a pixel in this machine's byte order,
// each channel in the bits of its mask. The default is 0x00RRGGBB in 32 bits.
struct PixelFormat {
    int32_t bytes = 4;
    uint32_t red = 0xFF0000u;
    uint32_t green = 0xFF00u;
    uint32_t blue = 0xFFu;
    bool operator==(const PixelFormat&) const = default;
};

// The visible part of a picture box's surface, its pixels in `format` (0x00RRGGBB unless it
// says otherwise; with 2-byte pixels `pixels` points at 16-bit words).
// pixels[0] is the box's pixel (origin_x, origin_y); rows are stride pixels apart.
// Empty (width or height 0) when nothing of the box is on the screen.
struct Surface {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    std::ptrdiff_t stride = 0;
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    PixelFormat format{};
};

// An 8-bit picture and its colours (0x00RRGGBB): row y starts at top_row + y * stride.
struct IndexedPicture {
    const uint8_t* top_row = nullptr;
    std::ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* palette = nullptr;  // 256 colours
};

// The shown window, as its handlers see it. Controls are named as in the form's table.
class Window {
public:
    virtual ~Window() = default;

    virtual int32_t slider_position(std::string_view slider) = 0;
    virtual void set_slider_position(std::string_view slider, int32_t position) = 0;
    virtual CheckState check_state(std::string_view box) = 0;
    virtual void set_check_state(std::string_view box, CheckState state) = 0;

    // Setting converts each value to whole pixels (twips_to_pixels); reading converts back.
    virtual BoxGeometry control_geometry(std::string_view control) = 0;
    virtual void set_control_geometry(std::string_view control, BoxGeometry twips) = 0;
    virtual void set_tab_stop(std::string_view control, bool tab_stop) = 0;

    // True when a picture drawn in the box now can be shown: the display is on and ready for
    // another picture. Asked once for each tick; a true answer counts as a picture shown.
    virtual bool frame_wanted(std::string_view box) = 0;
    // The picture box's drawing surface; valid until its geometry changes.
    virtual Surface picture_surface(std::string_view box) = 0;
    // Puts what was drawn on the surface onto the screen now.
    virtual void repaint(std::string_view box) = 0;
    // A window that enlarges pictures on their way to the screen shows the picture now,
    // width x height pixels from the box's top-left, and returns true; the others return false
    // and the caller enlarges it into picture_surface and repaints.
    virtual bool show_enlarged(std::string_view, const IndexedPicture&, int32_t /*width*/, int32_t /*height*/) {
        return false;
    }

    virtual void set_timer_interval(std::string_view timer, int32_t interval_ms) = 0;

    // The media control. Failures are silent.
    virtual void set_media_file_name(std::string_view control, std::string_view path) = 0;
    virtual void media_command(std::string_view control, MediaCommand command) = 0;

    // What a dialog tells the user. Windows without labels or messages (the savers) keep the
    // defaults, which do nothing.
    // Gives a label this text and makes it visible.
    virtual void show_label(std::string_view label, std::string_view text) { (void)label, (void)text; }
    // A message box over the window, with a warning sign and an OK button; returns once the
    // user has closed it.
    virtual void show_message(std::string_view title, std::string_view text) { (void)title, (void)text; }
};

// The settings file as the profile functions find it.
struct ProfileFileState {
    std::string path;        // its full name, as the user would look for it
    std::string unreadable;  // why it is there but cannot be read; empty when it can be, or is missing
};

// A window another program owns, for the saver to draw into as an XScreenSaver module.
struct ForeignWindow {
    bool screen_root = false;  // the default screen's root window
    uint32_t id = 0;           // otherwise the window with this id
};

// Thrown by a runtime whose immediate end must leave the process running (tests): a window
// that catches it from a handler stops delivering events and goes, without unload.
struct ProgramEnded {};

class Runtime {
public:
    virtual ~Runtime() = default;

    // True when another copy of this program is already running.
    virtual bool another_copy_running() = 0;
    // The command line without the program's own name.
    virtual std::string argument_text() = 0;
    // Ends the process at once: no further statement, event, unload handler or teardown.
    [[noreturn]] virtual void end_now() = 0;

    // The pointer display counter: show is -1 (TRUE) or 0 (FALSE); returns the new count.
    virtual int32_t show_cursor(int32_t show) = 0;

    // The profile functions, with the Windows rules; file is a bare name ("control.ini")
    // resolved in the Windows directory.
    virtual int32_t get_private_profile_int(std::string_view section, std::string_view key,
                                            int32_t default_value, std::string_view file) = 0;
    virtual bool write_private_profile_string(std::string_view section, std::string_view key,
                                              std::string_view value, std::string_view file) = 0;
    // Where the profile functions keep file (a bare name) and whether it can be read there.
    virtual ProfileFileState profile_file_state(std::string_view file) = 0;
    // Writes the directory and a NUL into buffer; returns its length.
    virtual uint32_t get_windows_directory(char* buffer, uint32_t size) = 0;

    // Creates the window, runs on_load, shows it and returns when it has gone.
    virtual void show_modal(Form& form) = 0;
    // Runs every pending event, then returns.
    virtual void yield() = 0;

    virtual int32_t screen_width_twips() = 0;
    virtual int32_t screen_height_twips() = 0;
    virtual float twips_per_pixel_x() = 0;
    virtual float twips_per_pixel_y() = 0;

    // The frame sheet the program carries inside itself: the complete BMP file.
    virtual std::span<const uint8_t> frame_sheet_bytes() = 0;

    // The module duties: the saver drawn into a window another program owns. A layer without
    // modules answers false to hosts_modules and is asked none of the others.

    // True where the program can run as a module.
    virtual bool hosts_modules() = 0;
    // The command line's words, without the program's own name.
    virtual std::vector<std::string> argument_words() = 0;
    // $XSCREENSAVER_WINDOW, the window the daemon made for the module; nothing when unset.
    virtual std::optional<std::string> module_window_variable() = 0;
    // Creates the form's window as a child of target, covering it, taking no input and leaving
    // the pointer's look alone; runs on_load and shows it. While it is shown the screen metrics
    // report target's size, and when that changes the window follows and on_resize runs.
    // Returns when the window has gone. Ends the process at once (no unload) when target
    // cannot be drawn into, when it is destroyed, and on a stop signal (SIGTERM, SIGINT, SIGHUP).
    virtual void show_in_window(Form& form, ForeignWindow target) = 0;
    // Tries once, without waiting, to take the music turn: the one copy among those running
    // side by side that plays the tune. True while this copy holds it; its end, however it
    // ends, frees it. A turn that cannot be asked for at all counts as held by another.
    virtual bool take_music_turn() = 0;
};

}  // namespace tunnix
