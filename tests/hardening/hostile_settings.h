#pragma once
// Settings files a user (or a damaged disk) can leave: values far outside what the setup
// dialog writes, text where a number belongs, random bytes, a huge file, a repeated section,
// keys in odd case. Every program must come up with each of them in run mode and in the setup
// dialog and behave sanely. The values are clamped to 16 bits when loaded; the layout takes
// the scale factor into 0..256 and shows a black screen for a factor of 0 or less; the dialog
// takes each value into its control's range, and OK writes those.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tunnix::hardening {

struct PixelRect {
    int x, y, width, height;
};

// What run mode shows on an 800 by 600 screen at 120 DPI.
enum class Screen {
    Frame,     // a cell, stretched exactly, in `box`, black around it
    Black,     // nothing but black: the factor is 0 or less
    NotBlack,  // part of an enormous enlargement
};

struct HostileCase {
    const char* name;
    std::string (*file)();
    Screen screen;
    PixelRect box;  // for Screen::Frame
    // What OK writes at once, the controls untouched.
    int speed, size, music;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

inline constexpr PixelRect kSize0Box{280, 210, 240, 180};
inline constexpr PixelRect kSize5Box{140, 105, 520, 390};

inline std::string section(const std::string& keys) { return "[Screen Saver.Tunnix]\n" + keys; }

inline std::string random_bytes() {
    std::mt19937 random(20240611);
    std::string bytes(64 * 1024, '\0');
    for (char& c : bytes) c = char(random());
    bytes[0] = 'x';  // not a byte order mark, which would make Windows read UTF-16
    bytes[1] = 'y';
    return bytes;
}

inline std::string ten_megabytes() {
    std::string text;
    text.reserve(10u << 20);
    for (int i = 0; text.size() < (10u << 20); ++i)
        text += "[Some Program " + std::to_string(i) + "]\nSetting=" + std::string(200, 'a' + i % 26) + "\n\n";
    return text + section("Size=5\nMusic=0\n");
}

inline const std::vector<HostileCase>& hostile_cases() {
    static const std::vector<HostileCase> cases = {
        {"Size32767", [] { return section("Size=32767\nMusic=0\n"); }, Screen::NotBlack, {}, 1, 10, 0},
        {"SizeMinus32768", [] { return section("Size=-32768\nMusic=0\n"); }, Screen::Black, {}, 1, 0, 0},
        {"Size99999", [] { return section("Size=99999\nMusic=0\n"); }, Screen::NotBlack, {}, 1, 10, 0},
        {"SizeText", [] { return section("Size=big\nMusic=0\n"); }, Screen::Frame, kSize0Box, 1, 0, 0},
        {"Speed0", [] { return section("Speed=0\nMusic=0\n"); }, Screen::Frame, kSize0Box, 1, 0, 0},
        {"SpeedMinus5", [] { return section("Speed=-5\nMusic=0\n"); }, Screen::Frame, kSize0Box, 1, 0, 0},
        {"Speed40000", [] { return section("Speed=40000\nMusic=0\n"); }, Screen::Frame, kSize0Box, 11, 0, 0},
        {"Music99999", [] { return section("Music=99999\n"); }, Screen::Frame, kSize0Box, 1, 0, 2},
        {"RandomBytes", random_bytes, Screen::Frame, kSize0Box, 1, 0, 1},
        {"TenMegabytes", ten_megabytes, Screen::Frame, kSize5Box, 1, 5, 0},
        {"SectionRepeated",
         [] { return section("Size=5\nMusic=0\n") + "\n" + section("Size=10\nMusic=1\nSpeed=4\n"); },
         Screen::Frame, kSize5Box, 1, 5, 0},
        {"KeysInOddCase", [] { return std::string("[sCREEN sAVER.tUNNIX]\nsize=5\nMUSIC=0\nSpEeD=3\n"); },
         Screen::Frame, kSize5Box, 3, 5, 0},
    };
    return cases;
}

}  // namespace tunnix::hardening
