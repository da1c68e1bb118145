#pragma once
// The program-wide settings record, the settings file's load and save sequences, and the
// Windows-directory lookup.

#include <cstdint>
#include <string>

namespace tunnix {

class Runtime;

inline constexpr const char* kSettingsFile = "control.ini";
inline constexpr const char* kSettingsSection = "Screen Saver.Tunnix";
inline constexpr int16_t kDefaultSpeed = 1;
inline constexpr int16_t kDefaultSize = 0;
inline constexpr int16_t kDefaultMusic = 1;
inline constexpr uint32_t kWinDirBufferSize = 145;

struct Settings {
    int16_t Speed = 0;
    int16_t Size = 0;
    int16_t Music = 0;
    float ScaleFactor = 0;  // computed by the saver window's display-box layout
    std::string WinDir;
};

// The sliders' range, for Speed and Size alike.
inline constexpr int32_t kSliderMin = 0;
inline constexpr int32_t kSliderMax = 10;
// The speed slider runs opposite to the stored value: position = kSpeedMirror - Speed.
inline constexpr int32_t kSpeedMirror = 11;

enum class SettingControl { Slider, CheckBox };

// One setting, described once: its key in the file and default, its field in the record, and
// the setup dialog's control that shows it. Load, save, the dialog's load and its OK all loop
// over kSettingRows; the rows' order is the order in which OK writes the keys.
struct SettingRow {
    const char* key;
    int16_t Settings::*field;
    int16_t default_value;
    const char* control;
    SettingControl kind;
    int32_t min, max;  // the control's range: a value from the file is clamped into it on show
    int32_t mirror;    // 0: the control shows the value; otherwise it shows mirror - value
};

inline constexpr SettingRow kSettingRows[] = {
    {"Speed", &Settings::Speed, kDefaultSpeed, "sldSpeed", SettingControl::Slider, kSliderMin, kSliderMax,
     kSpeedMirror},
    {"Size", &Settings::Size, kDefaultSize, "sldSize", SettingControl::Slider, kSliderMin, kSliderMax, 0},
    {"Music", &Settings::Music, kDefaultMusic, "chkMusic", SettingControl::CheckBox, 0, 2, 0},
};

// The profile functions return 32 bits; the record holds 16. A hand-edited value beyond
// the 16-bit range is clamped to it, so it keeps its sign and its "very large" meaning.
constexpr int16_t narrow_setting(int32_t value) {
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

// The control's position for a stored value (in 32 bits, so Speed -32768 cannot overflow),
// taken into the control's range; and back, narrowed to the record's 16 bits.
constexpr int32_t control_position(const SettingRow& row, int16_t value) {
    const int32_t position = row.mirror != 0 ? row.mirror - int32_t{value} : int32_t{value};
    return position < row.min ? row.min : position > row.max ? row.max : position;
}
constexpr int16_t value_at(const SettingRow& row, int32_t position) {
    return narrow_setting(row.mirror != 0 ? row.mirror - position : position);
}

// The stored values the control can show, lowest first: Speed 1 to 11, Size 0 to 10.
constexpr int16_t lowest_value(const SettingRow& row) { return value_at(row, row.mirror != 0 ? row.max : row.min); }
constexpr int16_t highest_value(const SettingRow& row) { return value_at(row, row.mirror != 0 ? row.min : row.max); }

// The row that describes a field of the record.
constexpr const SettingRow& setting_row(int16_t Settings::*field) {
    for (const SettingRow& row : kSettingRows)
        if (row.field == field) return row;
    throw "no row describes this field";  // at compile time: not a constant expression
}

// The number-to-text form: one leading blank for a non-negative value, "-" for a negative.
std::string value_text(int32_t value);

void load_settings(Runtime& rt, Settings& s);
// Writes every key, even after one fails; true when all three were written.
bool save_settings(Runtime& rt, const Settings& s);
std::string GetWinDir(Runtime& rt);

}  // namespace tunnix
