/*
 * Turns the words of a module's command line into a ModuleStart: the window to draw on and the
 * settings that override the file's for this run. parse_module_start reads each word once and
 * splits the switch name from its value. Small helpers check digits, read window ids and map
 * slider numbers to stored values. apply_overrides later copies whatever was set into the settings
 * record.
 */
#include "app/module_options.h"

#include <charconv>

#include "settings/settings.h"

namespace tunnix {

namespace {

// Strips one or two leading dashes; empty when the word is no switch.
std::string_view switch_name(std::string_view word) {
    // A lone "-" or a word without a dash gives an empty name, which matches no switch:
    // "--speed=3" gives "speed=3", and "/s" gives nothing.
    if (word.size() < 2 || word[0] != '-') return {};
    word.remove_prefix(word[1] == '-' ? 2 : 1);
    return word;
}

bool is_digits(std::string_view text, bool hex) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(hex && letter)) return false;
    }
    return true;
}

std::optional<int> parse_small_number(std::string_view text) {
    // A handful of digits is plenty; longer numbers are out of every range anyway.
    if (!is_digits(text, false) || text.size() > 6) return std::nullopt;
    int value = 0;
    // Only up to six checked digits reach this line, so the whole text converts and fits in an
    // int.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The value a slider option's text stands for; nothing when it is no number in the range.
std::optional<int16_t> slider_value(const ModuleSliderOption& option, std::optional<std::string_view> text) {
    const auto n = text ? parse_small_number(*text) : std::nullopt;
    // The range is the row's min and max, each shifted by first. value_for_number shifts the
    // number back before value_at, so with first 1, --speed N lands on slider position N - 1.
    if (!n || *n < lowest_number(option) || *n > highest_number(option)) return std::nullopt;
    return value_for_number(option, *n);
}

}  // namespace

std::optional<uint32_t> parse_window_id(std::string_view text) {
    int base = 10;
    // The text "0x" alone stays decimal, then fails the digit test on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (!is_digits(text, base == 16)) return std::nullopt;
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    // from_chars reports a value past uint32_t's top, such as "0x100000000", as out of range. A
    // result of 0 is refused as well.
    if (error != std::errc() || end != text.data() + text.size() || id == 0) return std::nullopt;
    return id;
}

std::optional<ModuleStart> parse_module_start(std::span<const std::string> arguments,
                                              const char* xscreensaver_window) {
    ModuleStart start;
    bool module = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = switch_name(arguments[i]);
        std::optional<std::string_view> value;
        // "--speed=" gives an empty value rather than none, so take_value returns it and the digit
        // test refuses it.
        if (const size_t equals = name.find('='); equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // The value of a switch that takes one: after "=", or the next word unless that is a
        // switch itself.
        auto take_value = [&]() -> std::optional<std::string_view> {
            if (value) return value;
            // ++i skips the word taken as the value, so the loop never reads it as a switch.
            if (i + 1 < arguments.size() && !arguments[i + 1].empty() && arguments[i + 1][0] != '-' &&
                arguments[i + 1][0] != '/')
                return std::string_view(arguments[++i]);
            return std::nullopt;
        };

        if (name == "root") {
            module = true;
            // When the variable is unset or empty, the target is the screen's root. When it is set
            // but is not an id, the target is Unusable, and run_module ends such a start at once.
            if (!xscreensaver_window || !*xscreensaver_window) {
                start.target = {ModuleTarget::Kind::ScreenRoot, 0};
            } else if (auto id = parse_window_id(xscreensaver_window)) {
                start.target = {ModuleTarget::Kind::Window, *id};
            } else {
                start.target = {ModuleTarget::Kind::Unusable, 0};
            }
        } else if (name == "window-id") {
            module = true;
            const auto text = take_value();
            const auto id = text ? parse_window_id(*text) : std::nullopt;
            // A missing or bad id still selects module mode, with the default target, Unusable.
            start.target = id ? ModuleTarget{ModuleTarget::Kind::Window, *id} : ModuleTarget{};
        } else if (name == kSpeedOption.name) {
            if (auto v = slider_value(kSpeedOption, take_value())) start.overrides.speed = v;
        } else if (name == kSizeOption.name) {
            if (auto v = slider_value(kSizeOption, take_value())) start.overrides.size = v;
        } else if (name == "music" && !value) {
            start.overrides.music = 1;
        } else if (name == "no-music" && !value) {
            start.overrides.music = 0;
        }
    }
    // Without --root or --window-id, any speed, size or music switches are dropped and the normal
    // start runs.
    if (!module) return std::nullopt;
    return start;
}

void apply_overrides(Settings& settings, const ModuleOverrides& overrides) {
    // Only the fields that were set are copied; the others keep the settings file's values.
    if (overrides.speed) settings.Speed = *overrides.speed;
    if (overrides.size) settings.Size = *overrides.size;
    if (overrides.music) settings.Music = *overrides.music;
}

}  // namespace tunnix
