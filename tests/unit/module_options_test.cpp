/*
 * Checks how the module reads its command line: parse_window_id turns a window number into an id,
 * parse_module_start picks the target (a given window, the window named by $XSCREENSAVER_WINDOW,
 * the screen's root, or unusable) and the overrides, and the option helpers map each slider's
 * number to a stored setting. apply_overrides then writes only the given overrides into the
 * settings. parse_module_start gives nothing unless --root or --window-id appears, whatever else
 * is on the line.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/module_options.h"
#include "settings/settings.h"

namespace tunnix {
namespace {

using Kind = ModuleTarget::Kind;

// Splits on whitespace, so an empty string yields no arguments at all.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(ParseWindowId, HexAndDecimal) {
    struct Case {
        const char* text;
        std::optional<uint32_t> id;
    };
    // Accepted: 0x or 0X hex or decimal, nonzero, fitting 32 bits; refused: zero, empty, past 32
    // bits, a sign, a leading space or any trailing character.
    const Case cases[] = {
        {"0x1a00003", 0x1a00003u}, {"0X1A00003", 0x1a00003u}, {"27262979", 27262979u},
        {"0xFFFFFFFF", 0xFFFFFFFFu}, {"4294967295", 4294967295u}, {"1", 1u},
        {"0", std::nullopt},        {"0x0", std::nullopt},        {"0x", std::nullopt},
        {"", std::nullopt},          {"4294967296", std::nullopt}, {"0x100000000", std::nullopt},
        {"-5", std::nullopt},        {"+5", std::nullopt},         {"12abc", std::nullopt},
        {"0x12g", std::nullopt},     {" 12", std::nullopt},        {"abc", std::nullopt},
        {"/s", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_window_id(c.text), c.id) << '"' << c.text << '"';
}

// An expected nullopt means the module switches were absent and the program starts as it would
// without them.
struct StartCase {
    const char* arguments;
    const char* environment;  // $XSCREENSAVER_WINDOW; nullptr: unset
    std::optional<ModuleStart> expected;
};

// Unusable and ScreenRoot targets carry id 0.
ModuleStart window(uint32_t id, ModuleOverrides o = {}) { return {{Kind::Window, id}, o}; }
ModuleStart unusable(ModuleOverrides o = {}) { return {{Kind::Unusable, 0}, o}; }
ModuleStart screen_root(ModuleOverrides o = {}) { return {{Kind::ScreenRoot, 0}, o}; }
// The value is the stored Speed, not the option number: "--speed 1" expects speed(11).
ModuleOverrides speed(int16_t v) { return {.speed = v}; }
ModuleOverrides size(int16_t v) { return {.size = v}; }

TEST(ParseModuleStart, Table) {
    // Other rules below: --root with the variable unset or empty means the screen root, and
    // unreadable or 0 means unusable; --window-id takes the next word even if it is "/s";
    // overrides out of range, unreadable, missing a value or with "=0" for music are dropped, the
    // last music switch wins, and "--speed --root" still sees --root.
    const StartCase cases[] = {
        // No module switch: the start procedure decides as always.
        {"/s", "0x400007", std::nullopt},
        {"/c", nullptr, std::nullopt},
        {"", "0x400007", std::nullopt},
        {"/p 1234", nullptr, std::nullopt},
        {"--speed 3 --music", nullptr, std::nullopt},
        {"-rooted", "0x400007", std::nullopt},

        // The daemon's window.
        {"--root", "0x400007", window(0x400007)},
        {"-root", "0x400007", window(0x400007)},
        {"--root", "4194311", window(4194311)},
        {"--root", nullptr, screen_root()},
        {"--root", "", screen_root()},
        {"--root", "0xnope", unusable()},
        {"--root", "0", unusable()},

        // An explicit window; the environment does not matter.
        {"--window-id 0x2c00005", "0x400007", window(0x2c00005)},
        {"-window-id 46137349", nullptr, window(46137349)},
        {"--window-id=0x2c00005", nullptr, window(0x2c00005)},
        {"--window-id", nullptr, unusable()},
        {"--window-id bad", nullptr, unusable()},
        {"--window-id 0", nullptr, unusable()},
        {"--window-id -5", nullptr, unusable()},
        {"--window-id= --root", nullptr, screen_root()},
        // The last target wins.
        {"--window-id 0x10 --root", "0x20", window(0x20)},
        {"--root --window-id 0x10", "0x20", window(0x10)},

        // Mixed with the Windows switches: the module switch decides, "/s" and "/c" mean nothing.
        {"/s --root", "0x400007", window(0x400007)},
        {"--root /c", "0x400007", window(0x400007)},
        {"/c --window-id 0x2c00005 /s", nullptr, window(0x2c00005)},
        {"--window-id /s", nullptr, unusable()},
        {"/c:1234 --window-id 1234", nullptr, window(1234)},

        // Overrides.
        {"--root --speed 1", "0x5", window(5, speed(11))},
        {"--root --speed 11", "0x5", window(5, speed(1))},
        {"--root -speed=6", "0x5", window(5, speed(6))},
        {"--root --speed 0", "0x5", window(5)},
        {"--root --speed 12", "0x5", window(5)},
        {"--root --speed -3", "0x5", window(5)},
        {"--root --speed fast", "0x5", window(5)},
        {"--root --speed", "0x5", window(5)},
        {"--root --speed 99999999999", "0x5", window(5)},
        {"--speed --root", "0x5", window(5)},
        {"--root --size 0", "0x5", window(5, size(0))},
        {"--root --size 10", "0x5", window(5, size(10))},
        {"--root --size=7", "0x5", window(5, size(7))},
        {"--root --size 11", "0x5", window(5)},
        {"--root --size -1", "0x5", window(5)},
        {"--root --music", "0x5", window(5, {.music = 1})},
        {"--root --no-music", "0x5", window(5, {.music = 0})},
        {"--root -no-music -music", "0x5", window(5, {.music = 1})},
        {"--root --music --no-music", "0x5", window(5, {.music = 0})},
        {"--root --music=0", "0x5", window(5)},
        {"--window-id 0x9 --speed 4 --size 3 --no-music", nullptr,
         window(9, {.speed = 8, .size = 3, .music = 0})},
        {"--window-id bad --size 3", nullptr, unusable(size(3))},

        // Switches of the daemon's or anyone's: ignored.
        {"--root --fps --delay 20000 -geometry 10x10 --", "0x5", window(5)},
        {"-install -visual default --root", "0x5", window(5)},
    };
    for (const StartCase& c : cases) {
        // A null environment stands for XSCREENSAVER_WINDOW unset, not set to an empty string.
        const std::vector<std::string> args = words(c.arguments);
        EXPECT_EQ(parse_module_start(args, c.environment), c.expected)
            << '"' << c.arguments << "\" with XSCREENSAVER_WINDOW=" << (c.environment ? c.environment : "(unset)");
    }
}

// --speed N stands for the setup dialog's speed slider at its Nth step from the left
// (position N - 1), which stores Speed = 11 - position.
TEST(SpeedForOption, MirrorsTheSpeedSlider) {
    // Speed = 11 - (step - 1) = 12 - step: step 1 stores 11 and step 11 stores 1.
    for (int step = 1; step <= 11; ++step) {
        const int position = step - 1;
        EXPECT_EQ(speed_for_option(step), 11 - position) << step;
    }
}

// What XScreenSaver's settings dialog is told (packaging/linux/tunnix.xml.in): each slider's
// numbers, and the number it leaves out of the command line as the setting's default.
TEST(ModuleSliderOptions, RangesAndDefaultsMatchTheSetupDialog) {
    // The speed numbers run 1 to 11; the default number, 11, maps to Speed 1.
    EXPECT_EQ(lowest_number(kSpeedOption), 1);
    EXPECT_EQ(highest_number(kSpeedOption), 11);
    EXPECT_EQ(default_number(kSpeedOption), 11);  // Speed 1: the slider's right end
    EXPECT_EQ(value_for_number(kSpeedOption, default_number(kSpeedOption)), 1);
    // Size numbers are the stored Size itself, 0 to 10, with 0 left out as the default.
    EXPECT_EQ(lowest_number(kSizeOption), 0);
    EXPECT_EQ(highest_number(kSizeOption), 10);
    EXPECT_EQ(default_number(kSizeOption), 0);
    EXPECT_EQ(value_for_number(kSizeOption, 7), 7);
}

TEST(ApplyOverrides, SetsOnlyWhatWasGiven) {
    Settings s;
    s.Speed = 4;
    s.Size = 2;
    s.Music = 2;
    // Empty overrides leave every field as it was; each later call changes just the fields it
    // names.
    apply_overrides(s, {});
    EXPECT_EQ(s.Speed, 4);
    EXPECT_EQ(s.Size, 2);
    EXPECT_EQ(s.Music, 2);
    apply_overrides(s, {.size = 9});
    EXPECT_EQ(s.Speed, 4);
    EXPECT_EQ(s.Size, 9);
    EXPECT_EQ(s.Music, 2);
    apply_overrides(s, {.speed = 1, .music = 0});
    EXPECT_EQ(s.Speed, 1);
    EXPECT_EQ(s.Size, 9);
    EXPECT_EQ(s.Music, 0);
}

}  // namespace
}  // namespace tunnix
