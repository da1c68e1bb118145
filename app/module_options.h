#pragma once
// The command line of an XScreenSaver module ("hack"): the daemon starts one copy per monitor
// as `tunnix --root` with the window to draw on in $XSCREENSAVER_WINDOW, and its settings
// dialog starts a preview as `tunnix --window-id ID`. A module switch anywhere on the command
// line selects module mode before the start procedure runs; "/s" and "/c" then mean nothing.
//
// Switches, each with one or two leading dashes; a value follows as the next word or after
// "=". The next word is taken as a value only when it does not start with '-' or '/'.
//   --root             the window in $XSCREENSAVER_WINDOW; the screen's root window when that
//                      is unset or empty
//   --window-id ID     the window ID
//   --speed N          the setup dialog's speed slider at its Nth step from the left (1 to
//                      11), so 1 is the slowest and 11 the fastest; stored as Speed = 12 - N
//   --size N           the size slider at position N (0 to 10): Size = N
//   --music            Music = 1 for this run
//   --no-music         Music = 0 for this run
// The last of --root and --window-id wins, and so does the last of --music and --no-music.
// Window ids are "0x" or "0X" and 1 to 8 hex digits, or decimal digits, not 0 and below 2^32.
// A value out of its range or not a number leaves the setting as the settings file has it.
// Other words are ignored: the daemon may pass switches of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace tunnix {

// A setting's slider as a module option: `--name N` puts the slider at position N - first,
// and the record gets the value that position stands for. The ranges, the default and the
// mapping all come from the setting's row; packaging/linux/tunnix.xml.in is filled from here.
struct ModuleSliderOption {
    const char* name;
    const SettingRow* row;
    int first;  // the number that stands for the slider's lowest position
};

inline constexpr ModuleSliderOption kSpeedOption{"speed", &setting_row(&Settings::Speed), 1};
inline constexpr ModuleSliderOption kSizeOption{"size", &setting_row(&Settings::Size), 0};

constexpr int lowest_number(const ModuleSliderOption& o) { return o.row->min + o.first; }
constexpr int highest_number(const ModuleSliderOption& o) { return o.row->max + o.first; }
// The number that stands for the setting's default.
constexpr int default_number(const ModuleSliderOption& o) {
    return control_position(*o.row, o.row->default_value) + o.first;
}
// The value the record gets for `--name number`, a number in the option's range.
constexpr int16_t value_for_number(const ModuleSliderOption& o, int number) {
    return value_at(*o.row, number - o.first);
}

struct ModuleTarget {
    enum class Kind {
        ScreenRoot,  // --root with no $XSCREENSAVER_WINDOW
        Window,      // the window `id`
        Unusable,    // a missing or bad id: the module ends at once, drawing nothing
    };
    Kind kind = Kind::Unusable;
    uint32_t id = 0;
    bool operator==(const ModuleTarget&) const = default;
};

// The settings a module's command line sets for its run, each as stored in the record.
struct ModuleOverrides {
    std::optional<int16_t> speed;
    std::optional<int16_t> size;
    std::optional<int16_t> music;
    bool operator==(const ModuleOverrides&) const = default;
};

struct ModuleStart {
    ModuleTarget target;
    ModuleOverrides overrides;
    bool operator==(const ModuleStart&) const = default;
};

// "0x1a00003", "27262979": a window id, or nothing.
std::optional<uint32_t> parse_window_id(std::string_view text);

// The module start the arguments (argv[1..]) ask for, or nothing when they hold no module
// switch. xscreensaver_window: the value of $XSCREENSAVER_WINDOW, nullptr when unset.
std::optional<ModuleStart> parse_module_start(std::span<const std::string> arguments,
                                              const char* xscreensaver_window);

// Speed as the record stores it for `--speed step`.
constexpr int16_t speed_for_option(int step) { return value_for_number(kSpeedOption, step); }

void apply_overrides(Settings& settings, const ModuleOverrides& overrides);

}  // namespace tunnix
