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

// The profile functions return 32 bits; the record holds 16. A hand-edited value beyond
// the 16-bit range is clamped to it, so it keeps its sign and its "very large" meaning.
int16_t narrow_setting(int32_t value);

// The number-to-text form: one leading blank for a non-negative value, "-" for a negative.
std::string value_text(int32_t value);

void load_settings(Runtime& rt, Settings& s);
void save_settings(Runtime& rt, const Settings& s);
std::string GetWinDir(Runtime& rt);

}  // namespace tunnix
