/*
 * Tests reading, writing and showing the three settings against a FakeRuntime, which holds the
 * profile as a map keyed by section and key and records each call made on it. load_settings fills
 * a Settings from the profile and save_settings writes it back, so a save followed by a load on
 * the same fake checks the round trip. Values pass through narrow_setting into 16 bits and through
 * value_text into their stored form. GetWinDir is driven by runtimes that control what the
 * platform call leaves in the buffer and what length it reports. The setting rows give each
 * field's key and range.
 */
#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"
#include "settings/settings.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;

// With an empty profile, each key is asked for once, in the order Speed, Size, Music, and the
// defaults are 1, 0 and 1.
TEST(LoadSettings, NoFileGivesTheDefaults) {
    FakeRuntime rt;
    Settings s;
    load_settings(rt, s);
    EXPECT_EQ(s.Speed, 1);
    EXPECT_EQ(s.Size, 0);
    EXPECT_EQ(s.Music, 1);
    EXPECT_EQ(rt.calls, (std::vector<std::string>{"read Speed from control.ini", "read Size from control.ini",
                                                  "read Music from control.ini"}));
}

// Only the "Screen Saver.Tunnix" section counts: a Speed in another section is ignored, so Speed
// keeps its default of 1.
TEST(LoadSettings, ASectionWithOnlySizeKeepsTheOtherDefaults) {
    FakeRuntime rt;
    // Stored values carry the leading blank that value_text writes, and " 4" reads as 4.
    rt.profile[{"Screen Saver.Tunnix", "Size"}] = " 4";
    rt.profile[{"Other Program", "Speed"}] = " 9";
    Settings s;
    load_settings(rt, s);
    EXPECT_EQ(s.Speed, 1);
    EXPECT_EQ(s.Size, 4);
    EXPECT_EQ(s.Music, 1);
}

// One clamping case: a 32-bit input and the 16-bit value it must give.
struct Narrowing {
    int32_t in;
    int16_t out;
};
class NarrowSetting : public ::testing::TestWithParam<Narrowing> {};
// The clamp saturates rather than wraps: 65537 kept to its low 16 bits would be 1, and here it
// gives 32767.
TEST_P(NarrowSetting, ClampsToTheSixteenBitRange) { EXPECT_EQ(narrow_setting(GetParam().in), GetParam().out); }
INSTANTIATE_TEST_SUITE_P(Cases, NarrowSetting,
                         ::testing::Values(Narrowing{0, 0}, Narrowing{32767, 32767}, Narrowing{32768, 32767},
                                           Narrowing{99999, 32767}, Narrowing{65537, 32767},
                                           Narrowing{-32768, -32768}, Narrowing{-32769, -32768},
                                           Narrowing{INT32_MIN, -32768}, Narrowing{INT32_MAX, 32767},
                                           Narrowing{-5, -5}),
                         [](const auto& info) { return case_names::from_number("From", info.param.in); });

// Values read from the file go through the same clamp: 40000 becomes 32767 and -99999 becomes
// -32768.
TEST(LoadSettings, ValuesBeyondSixteenBitsAreClamped) {
    FakeRuntime rt;
    rt.profile[{"Screen Saver.Tunnix", "Speed"}] = "40000";
    rt.profile[{"Screen Saver.Tunnix", "Size"}] = "-99999";
    rt.profile[{"Screen Saver.Tunnix", "Music"}] = "65537";  // would wrap to 1 (music on)
    Settings s;
    load_settings(rt, s);
    EXPECT_EQ(s.Speed, 32767);
    EXPECT_EQ(s.Size, -32768);
    EXPECT_EQ(s.Music, 32767);
}

struct Text {
    int32_t value;
    const char* text;
};
class ValueText : public ::testing::TestWithParam<Text> {};
// A non-negative value gets one blank where a minus sign would stand, so 5 gives " 5" and -3 gives
// "-3".
TEST_P(ValueText, NonNegativeGetsOneLeadingBlank) { EXPECT_EQ(value_text(GetParam().value), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(Cases, ValueText,
                         ::testing::Values(Text{5, " 5"}, Text{0, " 0"}, Text{11, " 11"}, Text{-3, "-3"},
                                           Text{32767, " 32767"}, Text{-32768, "-32768"}),
                         [](const auto& info) { return case_names::from_number("Value", info.param.value); });

// Each write is recorded as "section|key|text", Speed, then Size, then Music. Loading from the
// same fake gives the saved values back.
TEST(SaveSettings, WritesTheThreeKeysInOrder) {
    FakeRuntime rt;
    Settings s;
    s.Speed = 8;
    s.Size = 4;
    s.Music = 0;
    EXPECT_TRUE(save_settings(rt, s));
    EXPECT_EQ(rt.profile_writes, (std::vector<std::string>{"Screen Saver.Tunnix|Speed| 8",
                                                           "Screen Saver.Tunnix|Size| 4",
                                                           "Screen Saver.Tunnix|Music| 0"}));
    EXPECT_EQ(rt.calls, (std::vector<std::string>{"write Speed to control.ini", "write Size to control.ini",
                                                  "write Music to control.ini"}));
    Settings back;
    load_settings(rt, back);
    EXPECT_EQ(back.Speed, 8);
    EXPECT_EQ(back.Size, 4);
    EXPECT_EQ(back.Music, 0);
}

// With every write failing, all three writes are still tried and the save reports false. The first
// record shows -3 with no leading blank.
TEST(SaveSettings, AFailedWriteDoesNotStopTheOthers) {
    FakeRuntime rt;
    rt.writes_fail = true;
    Settings s;
    s.Speed = -3;
    EXPECT_FALSE(save_settings(rt, s)) << "a failed write is not a save";
    EXPECT_EQ(rt.profile_writes.size(), 3u);
    EXPECT_EQ(rt.profile_writes[0], "Screen Saver.Tunnix|Speed|-3");
}

// The loops cover the dialog's ranges, 11 by 11 by 3, which is 363 combinations, each in a fresh
// fake. ASSERT stops at the first mismatch.
TEST(SaveSettings, EveryValueTheDialogWritesLoadsBackUnchanged) {
    for (int16_t speed = 1; speed <= 11; ++speed)
        for (int16_t size = 0; size <= 10; ++size)
            for (int16_t music = 0; music <= 2; ++music) {
                FakeRuntime rt;
                Settings s{speed, size, music};
                save_settings(rt, s);
                Settings back;
                load_settings(rt, back);
                ASSERT_EQ(back.Speed, speed);
                ASSERT_EQ(back.Size, size);
                ASSERT_EQ(back.Music, music);
            }
}

// A runtime whose directory call leaves what it likes in the buffer and returns what it likes.
class BufferRuntime : public FakeRuntime {
public:
    // The bytes copied into the buffer, at most size of them, with no NUL added.
    std::string fill;
    // The length reported back, whatever was copied.
    uint32_t returned = 0;
    uint32_t get_windows_directory(char* buffer, uint32_t size) override {
        // The copy is bounded by size, so a fill longer than the buffer is cut at the buffer's
        // end.
        std::copy_n(fill.data(), std::min<size_t>(fill.size(), size), buffer);
        return returned;
    }
};

// Only the characters before the first NUL are kept. In the last case the 145-character buffer
// holds only x's and no NUL, so the result is all 145 of them, even though the reported length is
// 144.
TEST(GetWinDir, KeepsExactlyTheCharactersBeforeTheFirstNul) {
    struct Case {
        std::string fill;
        uint32_t returned;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::string("C:\\WINDOWS\0junk", 16), 10, "C:\\WINDOWS"},
        {std::string("C:\\\0", 4), 3, "C:\\"},
        {"", 0, ""},
        // A length that claims to fit while no NUL was written: bounded by the buffer.
        {std::string(200, 'x'), 144, std::string(145, 'x')},
    };
    for (const auto& c : cases) {
        BufferRuntime rt;
        rt.fill = c.fill;
        rt.returned = c.returned;
        EXPECT_EQ(GetWinDir(rt), c.expected);
    }
}

// A directory that does not fit the 145 characters is asked for again at the size the
// platform reports, never used cut short: cut at 144 characters, "<dir>/tunnix" would name
// "<dir>", and the tune would be looked for beside the settings folder.
TEST(GetWinDir, ALongDirectoryIsAskedForAgainAtTheSizeItNeeds) {
    // Lengths up to 144 fit the first 145-character request. From 145 on, the second request is
    // the length plus one, room for the NUL: 150 is asked for at 145 and then at 151.
    struct Case {
        size_t length;
        std::vector<uint32_t> sizes_asked;
    };
    const std::vector<Case> cases = {
        {0, {145}},    {100, {145}},       {143, {145}},       {144, {145}},
        {145, {145, 146}}, {146, {145, 147}}, {150, {145, 151}}, {4000, {145, 4001}},
    };
    for (const auto& c : cases) {
        FakeRuntime rt;
        // Builds a directory of exactly length characters, ending in "/tunnix" once it is 7 or
        // more long. Length 0 gives an empty name.
        rt.windows_directory = "/home/" + std::string(c.length, 'd');
        rt.windows_directory.resize(c.length);
        if (c.length >= 7) rt.windows_directory.replace(c.length - 7, 7, "/tunnix");
        EXPECT_EQ(GetWinDir(rt), rt.windows_directory) << c.length;
        EXPECT_EQ(rt.windows_directory_sizes, c.sizes_asked) << c.length;
    }
}

// A platform that reports ever larger needs, or an absurd one, gives no directory rather than
// a cut one.
TEST(GetWinDir, ASizeThatNeverFitsGivesNothingCut) {
    // Each request is filled with size - 1 x's and a NUL, and the reported need is always one more
    // than the size given, so no request ever fits and the result must be empty, not the x's.
    struct GrowingRuntime : FakeRuntime {
        uint32_t get_windows_directory(char* buffer, uint32_t size) override {
            std::fill_n(buffer, size - 1, 'x');
            buffer[size - 1] = '\0';
            return size + 1;
        }
    };
    GrowingRuntime growing;
    EXPECT_EQ(GetWinDir(growing), "");

    BufferRuntime absurd;
    absurd.fill = std::string(300, 'x');
    // A reported need of 0xFFFFFFFF also gives an empty result, not the 300 x's that were copied.
    absurd.returned = 0xFFFFFFFF;
    EXPECT_EQ(GetWinDir(absurd), "");
}

// The values each control can show, as the packaging's files and the module's options state
// them: the mirrored speed slider's ends are Speed 11 and 1.
TEST(SettingRows, EachFieldsRowGivesItsValueRange) {
    struct Range {
        // A pointer to the Settings member, which setting_row uses to find that member's row.
        int16_t Settings::*field;
        const char* key;
        int lowest, highest;
    };
    for (const Range& r : {Range{&Settings::Speed, "Speed", 1, 11}, Range{&Settings::Size, "Size", 0, 10},
                           Range{&Settings::Music, "Music", 0, 2}}) {
        const SettingRow& row = setting_row(r.field);
        EXPECT_STREQ(row.key, r.key);
        EXPECT_EQ(lowest_value(row), r.lowest) << r.key;
        EXPECT_EQ(highest_value(row), r.highest) << r.key;
    }
}

}  // namespace
}  // namespace tunnix
