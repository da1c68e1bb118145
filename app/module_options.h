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
//   --speed N          1..11: the setup dialog's speed slider at its Nth step from the left,
//                      so 1 is the slowest and 11 the fastest; stored as Speed = 12 - N
//   --size N           0..10: Size, as the size slider shows it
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

namespace tunnix {

struct Settings;

inline constexpr int kSpeedOptionMin = 1;
inline constexpr int kSpeedOptionMax = 11;
inline constexpr int kSizeOptionMin = 0;
inline constexpr int kSizeOptionMax = 10;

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
int16_t speed_for_option(int step);

void apply_overrides(Settings& settings, const ModuleOverrides& overrides);

}  // namespace tunnix
