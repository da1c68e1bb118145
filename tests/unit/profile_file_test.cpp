/*
 * Tests the INI text rules in ini_text, which are pure functions from old text to value or new
 * text, and the posix::profile functions that apply them to a file on disk. Table-driven cases pin
 * down the read and write rules and the names and values a write refuses. A random round-trip test
 * and very large texts check that a write touches only its own line and that reading stays sound
 * at any size. The file tests then cover missing paths, replacing the file whole, when a symlink
 * is followed, modes under various umasks, the size bound, rereading after a change, and failing
 * disks, read-only folders and bind mounts, the last three in a child process.
 */
#include "platform/posix/profile_file.h"
#include "settings/ini_text.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/trace.h"
#include "tests/unit/linux_services_fixture.h"

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using ini::read_int_from_text;
using ini::write_string_to_text;
using posix::profile::read_int;
using posix::profile::write_string;
using test::names_in;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

using namespace std::string_literals;  // "..."s keeps embedded NUL bytes

// The section the program reads and writes, as used by most cases below.
const std::string kSection = "Screen Saver.Tunnix";

struct ReadCase {
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    int32_t def;
    int32_t expected;
};

// gtest prints a parameter through PrintTo, so failures and case listings show the name instead of
// texts that may hold NUL bytes or binary junk.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadFromText : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadFromText, GivesTheValueOrTheDefault) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(read_int_from_text(c.text, c.section, c.key, c.def), c.expected);
}

// A file that holds only Size, so the reads of Speed and Music must fall back to the default
// given.
const std::string kOnlySize = "[Screen Saver.Tunnix]\nSize= 4\n";

// Empty or blank values and missing keys give the default, but a value with no leading digits
// gives 0: "A=abc" with default 5 reads 0. Digits are read up to the first non-digit ("12abc"
// gives 12, "1 2" gives 1) and saturate at the int32 limits. Only paired quotes are stripped, so
// "\"8" reads 0. Names match without regard to ASCII case, and the first matching section and key
// win.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadFromText,
    testing::Values(
        ReadCase{"EmptyText", "", kSection, "Speed", 1, 1},
        ReadCase{"MissingSection", "[Other]\nSpeed= 5\n", kSection, "Speed", 1, 1},
        ReadCase{"OnlySizeGivesSize", kOnlySize, kSection, "Size", 0, 4},
        ReadCase{"OnlySizeSpeedDefault", kOnlySize, kSection, "Speed", 1, 1},
        ReadCase{"OnlySizeMusicDefault", kOnlySize, kSection, "Music", 1, 1},
        ReadCase{"OddCase", "[sCREEN sAVER.tUNNIX]\nsPEED= 7\n", kSection, "Speed", 1, 7},
        ReadCase{"OddCaseAsked", "[Screen Saver.Tunnix]\nSpeed= 7\n", "SCREEN SAVER.TUNNIX", "SPEED", 1, 7},
        ReadCase{"BlanksAroundNamesAndValue", " \t[ Screen Saver.Tunnix ] \t\n \t Speed \t=\t 9 \t\n", kSection,
                 "Speed", 1, 9},
        ReadCase{"BlanksInTheQuestion", "[S]\nK=3\n", " S\t", "\tK ", 1, 3},
        ReadCase{"Crlf", "[S]\r\nA= 3\r\nB= 4\r\n", "S", "B", 0, 4},
        ReadCase{"CrlfNoFinalNewline", "[S]\r\nA= 3\r\nB= 4", "S", "B", 0, 4},
        ReadCase{"LfNoFinalNewline", "[S]\nA= 3", "S", "A", 0, 3},
        ReadCase{"StrayCarriageReturn", "[S]\rjunk\nA=5\r\r\n", "S", "A", 0, 5},
        ReadCase{"TrailingCharacters", "[S]\nA=12abc\n", "S", "A", 0, 12},
        ReadCase{"TrailingBlankThenDigits", "[S]\nA=1 2\n", "S", "A", 0, 1},
        ReadCase{"EmptyValue", "[S]\nA=\n", "S", "A", 42, 42},
        ReadCase{"BlankValue", "[S]\nA= \t \n", "S", "A", 42, 42},
        ReadCase{"NoEqualsSign", "[S]\nA\n", "S", "A", 42, 42},
        ReadCase{"Negative", "[S]\nA=-3\n", "S", "A", 0, -3},
        ReadCase{"ExplicitPlus", "[S]\nA=+7\n", "S", "A", 0, 7},
        ReadCase{"LeadingZeros", "[S]\nA=007\n", "S", "A", 0, 7},
        ReadCase{"Beyond16Bits", "[S]\nA= 70000\n", "S", "A", 0, 70000},
        ReadCase{"Beyond16BitsNegative", "[S]\nA=-40000\n", "S", "A", 0, -40000},
        ReadCase{"Int32Max", "[S]\nA=2147483647\n", "S", "A", 0, INT32_MAX},
        ReadCase{"Int32MaxPlusOneSaturates", "[S]\nA=2147483648\n", "S", "A", 0, INT32_MAX},
        ReadCase{"Int32Min", "[S]\nA=-2147483648\n", "S", "A", 0, INT32_MIN},
        ReadCase{"Int32MinMinusOneSaturates", "[S]\nA=-2147483649\n", "S", "A", 0, INT32_MIN},
        ReadCase{"ManyDigitsSaturate", "[S]\nA=99999999999999999999999999\n", "S", "A", 0, INT32_MAX},
        ReadCase{"ManyDigitsNegativeSaturate", "[S]\nA=-18446744073709551617\n", "S", "A", 0, INT32_MIN},
        ReadCase{"NoDigits", "[S]\nA=abc\n", "S", "A", 5, 0},
        ReadCase{"SignOnly", "[S]\nA=-\n", "S", "A", 5, 0},
        ReadCase{"BlankAfterSign", "[S]\nA=- 3\n", "S", "A", 5, 0},
        ReadCase{"HexIsNotRead", "[S]\nA=0x10\n", "S", "A", 5, 0},
        ReadCase{"DoubleQuoted", "[S]\nA=\"8\"\n", "S", "A", 0, 8},
        ReadCase{"SingleQuotedWithBlank", "[S]\nA=' 6'\n", "S", "A", 0, 6},
        ReadCase{"EmptyQuotes", "[S]\nA=\"\"\n", "S", "A", 42, 42},
        ReadCase{"UnpairedQuote", "[S]\nA=\"8\n", "S", "A", 42, 0},
        ReadCase{"ValueWithEquals", "[S]\nA==5\n", "S", "A", 42, 0},
        ReadCase{"FirstSectionWins", "[S]\nA=1\n[s]\nA=2\nB=3\n", "S", "B", 42, 42},
        ReadCase{"FirstSectionWinsKeyInBoth", "[S]\nA=1\n[s]\nA=2\n", "S", "A", 42, 1},
        ReadCase{"FirstKeyWins", "[S]\nA=1\na=2\n", "S", "A", 42, 1},
        ReadCase{"CommentedKeyIgnored", "[S]\n;A=5\n  ; A=6\nA=7\n", "S", "A", 42, 7},
        ReadCase{"CommentOnly", "[S]\n;A=5\n", "S", "A", 42, 42},
        ReadCase{"KeyBeforeAnySection", "A=5\n[S]\n", "S", "A", 42, 42},
        ReadCase{"NextSectionEndsTheSearch", "[S]\n[T]\nA=5\n", "S", "A", 42, 42},
        ReadCase{"HeaderWithTrailingText", "[S] ; note\nA=1\n", "S", "A", 42, 1},
        ReadCase{"HeaderUpToLastBracket", "[a]b]\nA=1\n", "a]b", "A", 42, 1},
        ReadCase{"BracketWithoutCloseIsAKey", "[S]\n[A=1\n", "S", "[A", 42, 1},
        ReadCase{"NonAsciiComparesExactly", "[\xC3\x89]\nA=1\n", "\xC3\xA9", "A", 42, 42},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\nA=8\n", "S", "A", 42, 8},
        ReadCase{"NulInsideAName", "[S]\nA\0B=1\nA=2\n"s, "S", "A", 42, 2},
        ReadCase{"NulEndsTheDigits", "[S]\nA=4\0" "5\n"s, "S", "A", 42, 4},
        // (FF FE at the start would be a UTF-16 mark: ini_text_test.cpp)
        ReadCase{"BinaryJunkAround", "\xFD\xFE\0\x01[\n]\x80\n[S]\n\x7F\0=\nA=3\n\xFF"s, "S", "A", 42, 3}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct WriteCase {
    const char* name;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteToText : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteToText, ChangesOnlyTheKeyLine) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(write_string_to_text(c.before, c.section, c.key, c.value), c.after);
}

// A replaced key keeps the file's spelling and line ending, with the blanks around the name
// dropped. A new key goes after the last key line of the first matching section, ahead of blank
// lines and comments that lead into the next section. A new section follows a blank line and uses
// the file's first line ending: "[T]\r\nC=3\n" gets "\r\n[S]\r\nK= 5\r\n" even though its last
// line ends in LF. The value is written exactly as given after the equals sign.
INSTANTIATE_TEST_SUITE_P(
    Rules, WriteToText,
    testing::Values(
        WriteCase{"NewFile", "", "S", "K", " 5", "[S]\nK= 5\n"},
        WriteCase{"ReplaceValue", "[S]\nK= 1\n", "S", "K", " 5", "[S]\nK= 5\n"},
        WriteCase{"ReplaceKeepsSpellingAndLineEnding", "[S]\r\n  kEy = 1  \r\nX=2\r\n", "s", "KEY", " 5",
                  "[S]\r\nkEy= 5\r\nX=2\r\n"},
        WriteCase{"ReplaceUnterminatedLastLine", "[S]\nK=1", "S", "K", " 5", "[S]\nK= 5"},
        WriteCase{"ReplaceFirstOfTwo", "[S]\nK=1\nK=2\n", "S", "K", " 5", "[S]\nK= 5\nK=2\n"},
        WriteCase{"ReplaceOnlyInFirstSection", "[S]\nA=1\n[s]\nK=2\n", "S", "K", " 5", "[S]\nA=1\nK= 5\n[s]\nK=2\n"},
        WriteCase{"NewKeyAfterLastKeyLine", "[S]\nA=1\n; c\nB=2\n\n; about T\n[T]\nC=3\n", "S", "K", " 5",
                  "[S]\nA=1\n; c\nB=2\nK= 5\n\n; about T\n[T]\nC=3\n"},
        WriteCase{"NewKeyInEmptySection", "[S]\n\n[T]\n", "S", "K", " 5", "[S]\nK= 5\n\n[T]\n"},
        WriteCase{"NewKeyBeforeCommentedOne", "[S]\n;K=1\n", "S", "K", " 5", "[S]\nK= 5\n;K=1\n"},
        WriteCase{"NewKeyAfterUnterminatedHeader", "[S]", "S", "K", " 5", "[S]\nK= 5\n"},
        WriteCase{"NewKeyAfterUnterminatedKey", "[S]\nA=1", "S", "K", " 5", "[S]\nA=1\nK= 5\n"},
        WriteCase{"NewKeyCrlf", "[S]\r\nA=1\r\n", "S", "K", " 5", "[S]\r\nA=1\r\nK= 5\r\n"},
        WriteCase{"NewKeyCrlfUnterminated", "[S]\r\nA=1", "S", "K", " 5", "[S]\r\nA=1\r\nK= 5\r\n"},
        WriteCase{"NewKeyIgnoresKeysBeforeAnySection", "K=1\n[S]\n", "S", "K", " 5", "K=1\n[S]\nK= 5\n"},
        WriteCase{"NewSectionLf", "[T]\nC=3\n", "S", "K", " 5", "[T]\nC=3\n\n[S]\nK= 5\n"},
        WriteCase{"NewSectionCrlfUnterminated", "[T]\r\nC=3", "S", "K", " 5", "[T]\r\nC=3\r\n\r\n[S]\r\nK= 5\r\n"},
        WriteCase{"NewSectionAfterBlankLine", "[T]\nC=3\n\n", "S", "K", " 5", "[T]\nC=3\n\n[S]\nK= 5\n"},
        WriteCase{"NewSectionFollowsFirstLineEnding", "[T]\r\nC=3\n", "S", "K", " 5",
                  "[T]\r\nC=3\n\r\n[S]\r\nK= 5\r\n"},
        WriteCase{"NewSectionInByteOrderMarkOnlyFile", "\xEF\xBB\xBF", "S", "K", " 5", "\xEF\xBB\xBF[S]\nK= 5\n"},
        WriteCase{"NewKeyAfterByteOrderMark", "\xEF\xBB\xBF[S]\nA=1\n", "S", "K", " 5",
                  "\xEF\xBB\xBF[S]\nA=1\nK= 5\n"},
        WriteCase{"NamesTrimmed", "", " S\t", " K ", " 5", "[S]\nK= 5\n"},
        WriteCase{"ValueExactlyAsGiven", "[S]\nK=1\n", "S", "K", "-3", "[S]\nK=-3\n"},
        WriteCase{"ValueWithBlanksKept", "[S]\nK=1\n", "S", "K", "  7 ", "[S]\nK=  7 \n"},
        WriteCase{"EmptyValue", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
        WriteCase{"NulBytesElsewhereKept", "[S]\nA\0=1\nK=1\n"s, "S", "K", " 5", "[S]\nA\0=1\nK= 5\n"s}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Replays the three writes of one save in the program's order: Speed is replaced where it stands,
// Size and Music join after Other and ahead of the blank line, and the sections of other programs
// and the hand-written comment stay byte for byte.
TEST(WriteToText, SaveSequenceLeavesOtherProgramsAlone) {
    const std::string before =
        "; written by hand\r\n"
        "[Screen Saver.Marquee]\r\n"
        "Font=Times New Roman\r\n"
        "\r\n"
        "[Screen Saver.Tunnix]\r\n"
        "Speed= 2\r\n"
        "Other=keep me\r\n"
        "\r\n"
        "[drivers.desc]\r\n"
        "mci=MIDI\r\n";
    std::string text = before;
    for (auto [key, value] : {std::pair{"Speed", " 8"}, {"Size", " 4"}, {"Music", " 0"}})
        text = write_string_to_text(text, kSection, key, value);
    EXPECT_EQ(text,
              "; written by hand\r\n"
              "[Screen Saver.Marquee]\r\n"
              "Font=Times New Roman\r\n"
              "\r\n"
              "[Screen Saver.Tunnix]\r\n"
              "Speed= 8\r\n"
              "Other=keep me\r\n"
              "Size= 4\r\n"
              "Music= 0\r\n"
              "\r\n"
              "[drivers.desc]\r\n"
              "mci=MIDI\r\n");
    EXPECT_EQ(read_int_from_text(text, kSection, "Speed", 1), 8);
    EXPECT_EQ(read_int_from_text(text, kSection, "Size", 0), 4);
    EXPECT_EQ(read_int_from_text(text, kSection, "Music", 1), 0);
}

struct RefusedCase {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedEntry : public testing::TestWithParam<RefusedCase> {};

// One key line whose text must come back unchanged from every refused write.
const std::string kExisting = "[S]\nK=1\n";

// The text function and both file paths must refuse: an existing file keeps its bytes, no folder
// "new" is made for a missing one, and no temp file is left beside control.ini.
TEST_P(RefusedEntry, LeavesTextAndFileUnchanged) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(write_string_to_text(kExisting, c.section, c.key, c.value), kExisting);

    ScratchDir dir;
    write_bytes(dir / "control.ini", kExisting);
    EXPECT_FALSE(write_string(dir / "control.ini", c.section, c.key, c.value));
    EXPECT_EQ(read_bytes(dir / "control.ini"), kExisting);
    EXPECT_FALSE(write_string(dir / "new" / "control.ini", c.section, c.key, c.value));
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"control.ini"});
}

// Refused: section or key names that are empty or blank or hold a bracket, an equals sign, CR, LF
// or NUL, keys that start with a semicolon or a bracket after trimming, and values holding CR, LF
// or NUL. Any of these could change how the file is read back.
INSTANTIATE_TEST_SUITE_P(
    Rules, RefusedEntry,
    testing::Values(RefusedCase{"SectionWithBracket", "S]", "K", " 5"},
                    RefusedCase{"SectionWithEquals", "S=1", "K", " 5"},
                    RefusedCase{"SectionWithNewline", "S\n[T", "K", " 5"},
                    RefusedCase{"SectionWithCarriageReturn", "S\r", "K", " 5"},
                    RefusedCase{"SectionWithNul", "S\0T"s, "K", " 5"},
                    RefusedCase{"EmptySection", "", "K", " 5"},
                    RefusedCase{"BlankSection", " \t", "K", " 5"},
                    RefusedCase{"KeyWithEquals", "S", "K=2", " 5"},
                    RefusedCase{"KeyWithBracket", "S", "K]", " 5"},
                    RefusedCase{"KeyWithNewline", "S", "K\nL", " 5"},
                    RefusedCase{"KeyWithNul", "S", "K\0"s, " 5"},
                    RefusedCase{"EmptyKey", "S", "", " 5"},
                    RefusedCase{"KeyStartingWithSemicolon", "S", " ;K", " 5"},
                    RefusedCase{"KeyStartingWithBracket", "S", "[K", " 5"},
                    RefusedCase{"ValueWithNewline", "S", "K", " 5\n[T]"},
                    RefusedCase{"ValueWithCarriageReturn", "S", "K", " 5\r"},
                    RefusedCase{"ValueWithNul", "S", "K", " 5\0"s}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Random profile-like texts full of the awkward parts: every write must read back, leave every
// other entry reading as before, keep every line ending of the old text, and be idempotent.
TEST(WriteToText, RandomTextsKeepEveryOtherEntry) {
    // Fragments include unclosed and empty headers, commented keys, a byte order mark, the UTF-16
    // mark, lone CR and NUL, so random lines hit most of the read rules at once.
    const std::vector<std::string> fragments = {
        "[S]", "[s]", "[ S ]", "[T]", "[S", "S]", "[]", "[S] x", "\t[T]", "K=1", "k = 2", "K", "K=", "A=3",
        "a=4", ";K=9", " ; c", "=5", "[K=6", "K==7", "", "  ", "\t", "\0"s, "\xEF\xBB\xBF", "\xFF\xFE", "\r", "'9'",
    };
    // LF and CRLF appear twice each, so they are picked twice as often as CR alone or no ending.
    const std::vector<std::string> endings = {"\n", "\r\n", "\r\n", "\n", "\r", ""};
    struct Written {
        std::string value;
        int32_t expected;  // read with default 77
    };
    // Expected reads with default 77: an empty value gives the default and "x" gives 0, matching
    // the read rules above.
    const std::vector<Written> values = {{" 5", 5}, {"-3", -3}, {"12abc", 12}, {"", 77}, {"x", 0}, {"\"8\"", 8}};
    const std::vector<std::pair<std::string, std::string>> probes = {
        {"S", "K"}, {"S", "A"}, {"T", "K"}, {"T", "A"}, {"S", "[K"}, {"", "K"}, {"S", ""}, {"", ""}};

    // A fixed seed makes every failing round repeat exactly from one run to the next.
    std::mt19937 rng(20240611);
    auto pick = [&](const auto& list) { return list[rng() % list.size()]; };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int lines = static_cast<int>(rng() % 10); lines > 0; --lines) {
            text += pick(fragments);
            if (rng() % 3 == 0) text += pick(fragments);
            text += pick(endings);
        }
        // Writes go only to S/K or T/K; the other probes, including the empty and bracketed names,
        // check that nothing else reads differently afterwards.
        const auto [section, key] = probes[rng() % 2 ? 0 : 2];
        const Written w = pick(values);
        SCOPED_TRACE(testing::Message() << "text=" << testing::PrintToString(text) << " section=" << section
                                        << " key=" << key << " value=" << testing::PrintToString(w.value));

        const std::string out = write_string_to_text(text, section, key, w.value);
        ASSERT_EQ(read_int_from_text(out, section, key, 77), w.expected);
        for (const auto& [s, k] : probes) {
            if (s == section && k == key) continue;
            ASSERT_EQ(read_int_from_text(out, s, k, 77), read_int_from_text(text, s, k, 77)) << s << "/" << k;
        }
        // The common prefix and suffix of old and new text bound the part of the old text the
        // write changed. For "[S]\nK=1\n" becoming "[S]\nK= 5\n", the prefix is "[S]\nK=", the
        // suffix "\n" and the changed old part "1", which holds no LF.
        size_t prefix = 0;
        while (prefix < text.size() && prefix < out.size() && text[prefix] == out[prefix]) ++prefix;
        size_t suffix = 0;
        while (suffix < text.size() - prefix && suffix < out.size() - prefix &&
               text[text.size() - 1 - suffix] == out[out.size() - 1 - suffix])
            ++suffix;
        // Any LF in the changed old part means a line ending of the old text was dropped.
        ASSERT_EQ(text.substr(prefix, text.size() - prefix - suffix).find('\n'), std::string::npos)
            << "a line ending of the old text was lost";
        // Writing the same value a second time must leave the text unchanged.
        ASSERT_EQ(write_string_to_text(out, section, key, w.value), out);
    }
}

// Linear in the size: a 10 MB file of other programs' sections, a 10 MB number and a 10 MB
// line of binary junk all read correctly.
TEST(ReadFromText, LargeTexts) {
    std::string text;
    // Reserving about 11 MB up front keeps the build of the 10 MB text from reallocating.
    text.reserve(11 << 20);
    for (int i = 0; text.size() < (10u << 20); ++i)
        text += "[Other " + std::to_string(i) + "]\r\nkey=value " + std::to_string(i) + "\r\n; note\r\n\r\n";
    text += "[Screen Saver.Tunnix]\r\nSpeed= 3\r\n";
    EXPECT_EQ(read_int_from_text(text, kSection, "Speed", 1), 3);
    EXPECT_EQ(read_int_from_text(text, kSection, "Size", 0), 0);
    // The new key is appended after the last key line of the final section and takes that
    // section's CRLF ending.
    EXPECT_EQ(write_string_to_text(text, kSection, "Size", " 4"), text + "Size= 4\r\n");

    // Ten million 9s saturate to INT32_MAX, and ten million 7s after a minus sign to INT32_MIN,
    // instead of wrapping.
    EXPECT_EQ(read_int_from_text("[S]\nK=" + std::string(10 << 20, '9'), "S", "K", 0), INT32_MAX);
    EXPECT_EQ(read_int_from_text("[S]\nK=-" + std::string(10 << 20, '7'), "S", "K", 0), INT32_MIN);

    // Random bytes without brackets hold no section, so the one after them is found.
    std::string junk(10 << 20, '\0');
    std::mt19937 rng(7);
    for (char& c : junk) {
        // About one byte in seven is a newline and the rest are random. Brackets are turned into
        // '(' so the junk can hold no section header.
        c = static_cast<char>(rng() % 7 == 0 ? '\n' : rng());
        if (c == '[' || c == ']') c = '(';
    }
    EXPECT_EQ(read_int_from_text(junk + "\n[S]\nK=5\n", "S", "K", 0), 5);
    // With no header anywhere the default 9 comes back, and a write must then append a section
    // that reads back as 6.
    EXPECT_EQ(read_int_from_text(junk, "S", "K", 9), 9);
    EXPECT_EQ(read_int_from_text(write_string_to_text(junk, "S", "K", " 6"), "S", "K", 0), 6);
}

// Each test gets its own scratch folder, and ini names control.ini inside it without creating it.
class ProfileFile : public testing::Test {
protected:
    ScratchDir dir;
    fs::path ini = dir / "control.ini";
};

TEST_F(ProfileFile, MissingFileOrFolderGivesDefault) {
    EXPECT_EQ(read_int(ini, kSection, "Speed", 1), 1);
    EXPECT_EQ(read_int(dir / "no" / "such" / "control.ini", kSection, "Size", 0), 0);
    // Reading a missing file must not create it.
    EXPECT_FALSE(fs::exists(ini));
}

TEST_F(ProfileFile, WriteThenReadBack) {
    write_bytes(ini, "[Other]\nX=1\n");
    for (int value : {0, 1, 5, 10, 11, -1, -32768, 32767, 70000}) {
        // Negative values are written without the leading blank that the positive ones carry.
        std::string text = value < 0 ? std::to_string(value) : " " + std::to_string(value);
        ASSERT_TRUE(write_string(ini, kSection, "Speed", text));
        EXPECT_EQ(read_int(ini, kSection, "Speed", 1), value);
    }
    // Every write hits the same key, so the file holds one appended section whose value ends as
    // the last one written, 70000, read back past 16 bits.
    EXPECT_EQ(read_bytes(ini), "[Other]\nX=1\n\n[Screen Saver.Tunnix]\nSpeed= 70000\n");
}

TEST_F(ProfileFile, CreatesFileAndFoldersWithUmaskMode) {
    fs::path nested = dir / "a" / "b" / "control.ini";
    // A new file gets 0666 less the umask: 0666 & ~027 = 0640, as checked below. The folders a and
    // b are made on the way.
    mode_t old_mask = ::umask(027);
    bool written = write_string(nested, kSection, "Music", " 0");
    ::umask(old_mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_bytes(nested), "[Screen Saver.Tunnix]\nMusic= 0\n");
    struct stat st;
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the new file is left in the new folder, with no temp file beside it.
    EXPECT_EQ(names_in(nested.parent_path()), std::vector<std::string>{"control.ini"});
}

TEST_F(ProfileFile, KeepsPermissionBits) {
    write_bytes(ini, "[S]\nK=1\n");
    // Mode 0604 must carry over to the text that replaces the file.
    ASSERT_EQ(::chmod(ini.c_str(), 0604), 0);
    ASSERT_TRUE(write_string(ini, "S", "K", " 2"));
    struct stat st;
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(read_bytes(ini), "[S]\nK= 2\n");
}

// A reader that opened the file before the save sees the whole old text, never a mix:
// the new text arrives as a new file under the old name, and no temp file stays behind.
TEST_F(ProfileFile, ReplacesTheFileWhole) {
    const std::string old_text = "[S]\nK=1\n" + std::string(100000, ';') + "\n";
    write_bytes(ini, old_text);
    // This descriptor stays on the old file while it is replaced, so it can show what a reader
    // saw.
    int reader = ::open(ini.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(write_string(ini, "S", "K", " 2"));
    // Ten bytes of room past the old length would reveal any added text.
    std::string seen(old_text.size() + 10, '\0');
    // The old descriptor reads the old text in full because the new text came as a new file under
    // the old name.
    ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    seen.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(seen, old_text);
    EXPECT_EQ(read_bytes(ini), "[S]\nK= 2\n" + std::string(100000, ';') + "\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"control.ini"});
}

TEST_F(ProfileFile, SameValueLeavesTheFileAlone) {
    write_bytes(ini, "[S]\nK= 2\n");
    struct stat before, after;
    ASSERT_EQ(::stat(ini.c_str(), &before), 0);
    // Section and key match in another case, and the value is the one already there.
    EXPECT_TRUE(write_string(ini, "s", "k", " 2"));
    ASSERT_EQ(::stat(ini.c_str(), &after), 0);
    // The same inode shows the file was not rewritten when its value would not change.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// control.ini → ../middle.ini → real/settings.ini: both relative links are resolved from the
// folder each link lies in, the final target gets the new text, and both links stay links.
TEST_F(ProfileFile, SymlinkedFileReplacesTheTarget) {
    fs::create_directories(dir / "real");
    write_bytes(dir / "real" / "settings.ini", "[T]\nC=3\n");
    fs::create_symlink("real/settings.ini", dir / "middle.ini");
    fs::create_directories(dir / "win");
    fs::create_symlink("../middle.ini", dir / "win" / "control.ini");
    fs::path link = dir / "win" / "control.ini";

    ASSERT_TRUE(write_string(link, "S", "K", " 5"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../middle.ini");
    EXPECT_TRUE(fs::is_symlink(dir / "middle.ini"));
    EXPECT_EQ(read_bytes(dir / "real" / "settings.ini"), "[T]\nC=3\n\n[S]\nK= 5\n");
    EXPECT_EQ(read_int(link, "S", "K", 0), 5);
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(names_in(dir / "win"), std::vector<std::string>{"control.ini"});
}

// A dangling symlink is written through when its target's folder exists, as Windows creates
// the file a link names; the folders of its target are never made. Only the folder the file
// is named in may be made.
TEST_F(ProfileFile, DanglingSymlink) {
    struct Case {
        const char* name;
        fs::path target;  // relative to dir
        bool written;
    };
    const std::vector<Case> cases = {
        {"TargetFolderExists", "elsewhere/real.ini", true},
        {"TargetFolderMissing", "missing/deeper/real.ini", false},
        {"RelativeTargetFolderMissing", "../gone/real.ini", false},
    };
    for (const Case& c : cases) {
        ScratchDir root;
        fs::create_directories(root / "elsewhere");
        fs::path config = root / "config" / "tunnix";
        fs::create_directories(config);
        fs::path link = config / "control.ini";
        // A target starting with ".." is placed relative to the config folder, so
        // "../gone/real.ini" names root/gone/real.ini, a folder that does not exist.
        fs::path target = c.target.is_relative() && c.target.string().starts_with("..")
                              ? config / c.target
                              : root / c.target;
        fs::create_symlink(target, link);
        EXPECT_EQ(write_string(link, "S", "K", " 5"), c.written) << c.name;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        if (c.written) {
            EXPECT_EQ(read_bytes(target), "[S]\nK= 5\n") << c.name;
            EXPECT_EQ(read_int(link, "S", "K", 0), 5) << c.name;
        } else {
            // A refused write makes none of the target's folders: root still holds only config and
            // elsewhere.
            EXPECT_FALSE(fs::exists(target.parent_path())) << c.name;
            EXPECT_EQ(names_in(root.path()), (std::vector<std::string>{"config", "elsewhere"})) << c.name;
        }
        EXPECT_EQ(names_in(config), std::vector<std::string>{"control.ini"}) << c.name;
    }
}

// The config folder itself, and the folders above it, are made on the first save.
TEST_F(ProfileFile, MakesTheFolderTheFileIsNamedIn) {
    fs::path file = dir / "config" / "tunnix" / "control.ini";
    ASSERT_TRUE(write_string(file, "S", "K", " 5"));
    EXPECT_EQ(read_bytes(file), "[S]\nK= 5\n");
}

// A symlink is followed only where nobody else can have planted it: the link is the user's own,
// or it lies in a folder of the user's (or root's) that is neither sticky nor writable by group
// or others. Otherwise the save is refused with a trace line and the link and its target stay
// as they were. The other user is nobody, so the links are chowned: root only.
TEST(PlantedSymlink, IsFollowedOnlyWhereNobodyElseCouldHavePutIt) {
    // Giving a link or folder to another user needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const uid_t other = 65534;
    struct Case {
        const char* name;
        mode_t folder_mode;
        bool folder_is_others;
        bool link_is_others;
        bool followed;
    };
    // Only the last two cases follow the link: a link that is the user's own, even in a shared
    // sticky folder, and another user's link in the user's folder of mode 0755. Group or world
    // write, the sticky bit on another's link, or another user's folder all refuse it.
    const Case cases[] = {
        {"OthersLinkInASharedStickyFolder", 01777, false, true, false},
        {"OthersLinkInTheirOwnFolder", 0755, true, true, false},
        {"OthersLinkInTheirOwnOpenFolder", 01777, true, true, false},
        {"OthersLinkInOurGroupWritableFolder", 0775, false, true, false},
        {"OthersLinkInOurWorldWritableFolder", 0757, false, true, false},
        {"OurLinkInASharedStickyFolder", 01777, false, false, true},
        {"OthersLinkInOurPrivateFolder", 0755, false, true, true},
    };
    // Static so that the captureless lambda handed to set_trace_sink can reach it.
    static std::vector<std::string> lines;
    set_trace_sink([](std::string_view line) { lines.emplace_back(line); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        ScratchDir root;
        const fs::path victim = root / "victim.txt";
        write_bytes(victim, "the user's own text\n");
        const fs::path shared = root / "tunnix";
        fs::create_directory(shared);
        const fs::path link = shared / "control.ini";
        fs::create_symlink(victim, link);
        if (c.link_is_others) {
            // lchown gives the link itself to the other user and leaves the victim file as it was.
            ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
        }
        if (c.folder_is_others) {
            ASSERT_EQ(::chown(shared.c_str(), other, other), 0);
        }
        // The mode is set after the owner changes so that it stands as the case gives it.
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);

        EXPECT_EQ(write_string(link, kSection, "Size", " 4"), c.followed);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), victim);
        // The link stays and no temp file appears in the folder, whether or not the write went
        // through.
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"control.ini"});
        if (c.followed) {
            EXPECT_EQ(read_bytes(victim), "the user's own text\n\n[Screen Saver.Tunnix]\nSize= 4\n");
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(read_bytes(victim), "the user's own text\n");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(link.string()), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("not followed"), std::string::npos) << lines[0];
        }
    }

    // A link of the user's own that leads on to a planted one is refused at the planted one.
    lines.clear();
    // Our own link at root/control.ini leads to planted.ini, a link of another user's in a sticky
    // folder. The chain is refused at planted.ini, and the one trace line names it.
    ScratchDir root;
    write_bytes(root / "victim.txt", "kept\n");
    fs::create_directory(root / "shared");
    fs::create_symlink(root / "victim.txt", root / "shared" / "planted.ini");
    ASSERT_EQ(::lchown((root / "shared" / "planted.ini").c_str(), other, other), 0);
    ASSERT_EQ(::chmod((root / "shared").c_str(), 01777), 0);
    fs::create_symlink(root / "shared" / "planted.ini", root / "control.ini");
    EXPECT_FALSE(write_string(root / "control.ini", kSection, "Size", " 4"));
    EXPECT_EQ(read_bytes(root / "victim.txt"), "kept\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("planted.ini"), std::string::npos) << lines[0];
    // Clears the sink so later tests do not write into the static list.
    set_trace_sink(nullptr);
}

// Under umask 000 (or 002) the folders the save makes are still the user's alone, a new file is
// writable by nobody else, and a file that is there keeps its own mode.
TEST_F(ProfileFile, AnOpenUmaskOpensNothing) {
    struct Case {
        const char* name;
        mode_t umask;
        mode_t file_mode;
    };
    // The new file is 0644 & ~umask. With umask 000 or 002 it stays 0644, so group and others
    // cannot write, and 077 gives 0600.
    const Case cases[] = {{"Umask000", 0, 0644}, {"Umask002", 002, 0644}, {"Umask077", 077, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir home;
        fs::create_directory(home / "existing");
        ASSERT_EQ(::chmod((home / "existing").c_str(), 0750), 0);
        const fs::path file = home / "existing" / ".config" / "tunnix" / "control.ini";
        const fs::path kept = home / "existing" / "kept.ini";
        write_bytes(kept, "[S]\nK=1\n");
        ASSERT_EQ(::chmod(kept.c_str(), 0660), 0);

        const mode_t old_mask = ::umask(c.umask);
        const bool written = write_string(file, kSection, "Size", " 4");
        const bool kept_written = write_string(kept, "S", "K", " 2");
        ::umask(old_mask);
        ASSERT_TRUE(written);
        ASSERT_TRUE(kept_written);
        struct stat st;
        // The two folders the write makes, .config and tunnix, are 0700 whatever the umask. The
        // existing folder keeps its 0750 and the existing file its 0660.
        for (const fs::path& folder : {file.parent_path(), file.parent_path().parent_path()}) {
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        }
        ASSERT_EQ(::stat((home / "existing").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.file_mode);
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(read_bytes(kept), "[S]\nK= 2\n");
    }
}

// Two links naming each other: the write fails, the read gives the default, and neither link is
// replaced.
TEST_F(ProfileFile, SymlinkLoopFails) {
    fs::create_symlink("loop.ini", ini);
    fs::create_symlink("control.ini", dir / "loop.ini");
    EXPECT_FALSE(write_string(ini, "S", "K", " 5"));
    EXPECT_EQ(read_int(ini, "S", "K", 9), 9);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"control.ini", "loop.ini"}));
}

TEST_F(ProfileFile, NotARegularFile) {
    // A directory at the file's name is neither read nor replaced.
    fs::create_directories(ini);
    EXPECT_EQ(read_int(ini, "S", "K", 9), 9);
    EXPECT_FALSE(write_string(ini, "S", "K", " 5"));
    EXPECT_TRUE(fs::is_directory(ini));

    // A FIFO would block an ordinary open for reading until a writer came.
    fs::path fifo = dir / "fifo.ini";
    // A FIFO must give the default and a refused write without blocking, and must stay a FIFO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_int(fifo, "S", "K", 9), 9);
    EXPECT_FALSE(write_string(fifo, "S", "K", " 5"));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ProfileFile, FolderPathIsAFile) {
    write_bytes(dir / "win", "not a folder");
    // A path part that is a regular file makes the write fail and leaves that file untouched.
    EXPECT_FALSE(write_string(dir / "win" / "control.ini", "S", "K", " 5"));
    EXPECT_EQ(read_bytes(dir / "win"), "not a folder");
}

TEST_F(ProfileFile, LargeFileOnDisk) {
    std::string text;
    for (int i = 0; text.size() < (10u << 20); ++i) text += "[Other " + std::to_string(i) + "]\nkey=value\n\n";
    text += "[Screen Saver.Tunnix]\nSize= 7\n";
    write_bytes(ini, text);
    EXPECT_EQ(read_int(ini, kSection, "Size", 0), 7);
    ASSERT_TRUE(write_string(ini, kSection, "Size", " 8"));
    // text.size() - 2 is the 7 just before the final newline, so the expected text differs only in
    // that digit.
    text.replace(text.size() - 2, 1, "8");
    EXPECT_EQ(read_bytes(ini), text);
}

// Only the lines within the first kMaxSettingsFileBytes count; a longer file is never
// rewritten, so nothing of it can be lost.
TEST_F(ProfileFile, FileBeyondTheBound) {
    std::string text;
    text += "[Screen Saver.Tunnix]\nSize= 7\n\n";
    // The file runs 1 MB past the bound: the early section is still read, but [Late] lies beyond
    // it.
    while (text.size() < posix::profile::kMaxSettingsFileBytes + (1u << 20))
        text += "[Other " + std::to_string(text.size()) + "]\nkey=value\n\n";
    text += "[Late]\nKey= 3\n";
    write_bytes(ini, text);
    EXPECT_EQ(read_int(ini, kSection, "Size", 0), 7);
    EXPECT_EQ(read_int(ini, "Late", "Key", 9), 9);
    EXPECT_FALSE(write_string(ini, kSection, "Size", " 8"));
    EXPECT_EQ(read_bytes(ini), text);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"control.ini"});

    // The line the bound cuts through is not read as a shorter number.
    std::string cut = "[S]\n" + std::string(posix::profile::kMaxSettingsFileBytes - 8, ';') + "\nK=123456789\n";
    write_bytes(ini, cut);
    EXPECT_EQ(read_int(ini, "S", "K", -1), -1);
}

// rchar in /proc/self/io counts the bytes this process has read. This returns 0 when the file or
// the field is missing.
uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}

// A file of hundreds of megabytes costs what the bound allows, and the start-up's three reads
// of a file left alone read it once.
TEST_F(ProfileFile, AHugeFileIsReadOnlyUpToTheBound) {
    constexpr size_t kBound = posix::profile::kMaxSettingsFileBytes;
    for (const char* start : {"", "[Screen Saver.Tunnix]\nSize= 4\n"}) {
        write_bytes(ini, start);
        // The truncate leaves about 300 MB of NULs after the start without writing them. The
        // appended Speed section lies far beyond the bound, so Speed reads its default 1.
        ASSERT_EQ(::truncate(ini.c_str(), off_t{300} << 20), 0);  // sparse: NULs to 300 MB
        std::ofstream(ini, std::ios::binary | std::ios::app) << "\n[Screen Saver.Tunnix]\nSpeed= 9\n";
        // The modification time is set an hour back and the access time is left as it is, so the
        // file counts as left alone.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, ini.c_str(), times, 0), 0);  // left alone for an hour

        const uint64_t before = bytes_read_so_far();
        ASSERT_GT(before, 0u) << "no /proc/self/io";
        EXPECT_EQ(read_int(ini, kSection, "Speed", 1), 1);
        EXPECT_EQ(read_int(ini, kSection, "Size", 0), *start ? 4 : 0);
        EXPECT_EQ(read_int(ini, kSection, "Music", 1), 1);
        const uint64_t read = bytes_read_so_far() - before;
        // The three reads together cost more than one bound but less than one and a half, so the
        // file was read once and the later reads used what was read.
        EXPECT_GT(read, kBound);
        EXPECT_LT(read, kBound + kBound / 2) << "the file was read more than once";

        // A write, refused or not, forgets what was read.
        EXPECT_FALSE(write_string(ini, kSection, "Size", " 5"));
        const uint64_t again = bytes_read_so_far();
        EXPECT_EQ(read_int(ini, kSection, "Size", 0), *start ? 4 : 0);
        EXPECT_GT(bytes_read_so_far() - again, kBound);
    }
}

// A file changed in place keeps its inode and, within one tick of the clock, its times: a file
// changed just now is read afresh each time.
TEST_F(ProfileFile, AFileChangedInPlaceReadsItsNewText) {
    // Each write truncates the file in place to the same size with a new digit, within the same
    // tick. Every read must see that digit, not what the previous read saw.
    for (int i = 0; i < 20; ++i) {
        const std::string value = std::to_string(i % 10);
        write_bytes(ini, "[S]\nK=" + value + "\n");  // truncated in place: same inode, same size
        ASSERT_EQ(read_int(ini, "S", "K", -1), i % 10);
    }
}

// After any failure the old file is exactly as it was.
const std::string kOldText = "; keep\r\n[Screen Saver.Tunnix]\r\nSpeed= 3\r\n\r\n[Other]\r\nX=1\r\n";

// Returns "" when a refused write left the old file, its value and the folder exactly as they
// were, or else the first thing found wrong.
std::string check_unchanged(const fs::path& dir, const fs::path& ini, const std::string& value) {
    if (write_string(ini, kSection, "Speed", value)) return "the write claimed success";
    if (read_bytes(ini) != kOldText) return "the old file changed: " + read_bytes(ini);
    if (names_in(dir) != std::vector<std::string>{"control.ini"}) return "a temp file was left behind";
    if (read_int(ini, kSection, "Speed", 1) != 3) return "the old value no longer reads";
    return "";
}

TEST_F(ProfileFile, ReadOnlyFolder) {
    // The child enters private mounts so the tmpfs and its read-only remount stay out of the test
    // process. A reason starting "SKIP: " marks a child that could not set up.
    TUNNIX_EXPECT_CHILD_PASSES([&]() -> std::string {
        if (std::string why = test::enter_private_mounts(); !why.empty()) return "SKIP: " + why;
        if (::mount("tunnix-test", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) return "mount failed";
        write_bytes(ini, kOldText);
        if (::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "remount read-only failed";
        return check_unchanged(dir.path(), ini, " 9");
    });
}

TEST_F(ProfileFile, DiskFullDuringWrite) {
    TUNNIX_EXPECT_CHILD_PASSES([&]() -> std::string {
        if (std::string why = test::enter_private_mounts(); !why.empty()) return "SKIP: " + why;
        // 16 KB of tmpfs holds the old text but not a 20000-digit value, so the write fails for
        // lack of space.
        if (::mount("tunnix-test", dir.path().c_str(), "tmpfs", 0, "size=16k") != 0) return "mount failed";
        write_bytes(ini, kOldText);
        // Four pages of room: the new text needs more than is left.
        return check_unchanged(dir.path(), ini, " " + std::string(20000, '9'));
    });
}

// Where no new file can go beside the old one, the old file is written in place, as the
// Windows profile functions write: a folder the user may not write to (the file is), and a
// file mounted over control.ini (EBUSY on the rename, after the new file was made).
TEST_F(ProfileFile, ReadOnlyFolderWritableFile) {
    write_bytes(ini, kOldText);
    ASSERT_EQ(::chmod(ini.c_str(), 0666), 0);
    // The test runs as root, so the folder is root's and 0755. After drop_root the child can write
    // the file but cannot create a new one beside it, which leaves only writing in place.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // root's folder; the writer is nobody
    struct stat old_stat;
    ASSERT_EQ(::stat(ini.c_str(), &old_stat), 0);
    TUNNIX_EXPECT_CHILD_PASSES([&]() -> std::string {
        if (std::string why = test::drop_root(); !why.empty()) return "SKIP: " + why;
        if (::geteuid() == 0) return "SKIP: still root";
        if (!write_string(ini, kSection, "Speed", " 9")) return "the write failed";
        if (!write_string(ini, kSection, "Size", " 4")) return "the second write failed";
        return "";
    });
    EXPECT_EQ(read_bytes(ini), "; keep\r\n[Screen Saver.Tunnix]\r\nSpeed= 9\r\nSize= 4\r\n\r\n[Other]\r\nX=1\r\n");
    struct stat new_stat;
    ASSERT_EQ(::stat(ini.c_str(), &new_stat), 0);
    // The same inode and mode 0666 show the text was written into the old file, not a replacement.
    EXPECT_EQ(new_stat.st_ino, old_stat.st_ino);
    EXPECT_EQ(new_stat.st_mode & 07777, 0666u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"control.ini"});

    // A shorter text leaves nothing of the longer one behind.
    write_bytes(ini, kOldText + std::string(500, ';') + "\r\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0666), 0);
    TUNNIX_EXPECT_CHILD_PASSES([&]() -> std::string {
        if (std::string why = test::drop_root(); !why.empty()) return "SKIP: " + why;
        return write_string(ini, kSection, "Speed", "1") ? "" : "the write failed";
    });
    EXPECT_EQ(read_bytes(ini), "; keep\r\n[Screen Saver.Tunnix]\r\nSpeed=1\r\n\r\n[Other]\r\nX=1\r\n" +
                                   std::string(500, ';') + "\r\n");
}

TEST_F(ProfileFile, FileMountedOverItIsWrittenInPlace) {
    ScratchDir source;
    write_bytes(ini, "placeholder");
    write_bytes(source / "control.ini", kOldText);
    TUNNIX_EXPECT_CHILD_PASSES([&]() -> std::string {
        if (std::string why = test::enter_private_mounts(); !why.empty()) return "SKIP: " + why;
        // The bind mount puts the source file at ini's name inside the child only. The write must
        // land in the source, while ini outside the child keeps "placeholder".
        if (::mount((source / "control.ini").c_str(), ini.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "bind mount failed";
        if (!write_string(ini, kSection, "Speed", " 9")) return "the write failed";
        if (names_in(dir.path()) != std::vector<std::string>{"control.ini"}) return "a temp file was left behind";
        return "";
    });
    EXPECT_EQ(read_bytes(source / "control.ini"),
              "; keep\r\n[Screen Saver.Tunnix]\r\nSpeed= 9\r\n\r\n[Other]\r\nX=1\r\n");
    EXPECT_EQ(read_bytes(ini), "placeholder");
}

// A UTF-16 file and a CR-only file on disk: read as Windows reads them, written back in
// their own form, one section only.
TEST_F(ProfileFile, KeepsTheFilesEncodingAndLineEnds) {
    // A CR-only file: the appended key line ends with CR like the rest.
    const std::string cr = "[Other]\rA=1\r[Screen Saver.Tunnix]\rSpeed= 3\r";
    write_bytes(ini, cr);
    EXPECT_EQ(read_int(ini, kSection, "Speed", 1), 3);
    ASSERT_TRUE(write_string(ini, kSection, "Size", " 4"));
    EXPECT_EQ(read_bytes(ini), cr + "Size= 4\r");

    std::string utf16 = "\xFF\xFE";
    // UTF-16LE with the FF FE mark: each ASCII byte is followed by a NUL. The appended line must
    // be encoded the same way.
    for (char c : std::string("[Screen Saver.Tunnix]\r\nSpeed= 3\r\n")) utf16 += std::string{c, '\0'};
    write_bytes(ini, utf16);
    EXPECT_EQ(read_int(ini, kSection, "Speed", 1), 3);
    ASSERT_TRUE(write_string(ini, kSection, "Music", " 0"));
    std::string expected = utf16;
    for (char c : std::string("Music= 0\r\n")) expected += std::string{c, '\0'};
    EXPECT_EQ(read_bytes(ini), expected);
    EXPECT_EQ(read_int(ini, kSection, "Music", 1), 0);
}

TEST_F(ProfileFile, ReadOnlyFileIsNotReplaced) {
    write_bytes(ini, kOldText);
    ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
    // The folder is writable and the file 0444, so the write must fail even though a new file
    // could be renamed over it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the folder itself is writable
    TUNNIX_EXPECT_CHILD_PASSES([&]() -> std::string {
        if (std::string why = test::drop_root(); !why.empty()) return "SKIP: " + why;
        return check_unchanged(dir.path(), ini, " 9");
    });
}

}  // namespace
}  // namespace tunnix
