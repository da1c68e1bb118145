// The INI text rules on the encodings and line ends Windows reads: 8-bit, UTF-8 with a mark,
// UTF-16 with a mark in either byte order; LF, CR LF and CR alone. A file is read, written and
// read back, and every byte outside the changed line stays as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ini_text.h"

namespace tunnix {
namespace {

using ini::read_int_from_text;
using ini::whole_lines;
using ini::write_string_to_text;

constexpr const char* kSection = "Screen Saver.Tunnix";

enum class Form { Bytes, Utf8Mark, Utf16LE, Utf16BE };

// UTF-8 text (characters up to U+FFFF) in the file's form, with its mark.
std::string encoded(const std::string& utf8, Form form) {
    if (form == Form::Bytes) return utf8;
    if (form == Form::Utf8Mark) return "\xEF\xBB\xBF" + utf8;
    std::u16string units = u"\uFEFF";
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
        for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        units.push_back(static_cast<char16_t>(c));
        i += n;
    }
    std::string bytes;
    for (char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        bytes += form == Form::Utf16LE ? std::string{lo, hi} : std::string{hi, lo};
    }
    return bytes;
}

std::string with_line_ends(std::string text, const std::string& eol) {
    std::string out;
    for (char c : text) out += c == '\n' ? eol : std::string(1, c);
    return out;
}

struct EncodingCase {
    const char* name;
    Form form;
    const char* eol;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class FileForms : public testing::TestWithParam<EncodingCase> {
protected:
    std::string file(const std::string& lf_text) const {
        return encoded(with_line_ends(lf_text, GetParam().eol), GetParam().form);
    }
};

const std::string kBefore = "; caf\xC3\xA9 \xE2\x98\x95 notes\n[Other]\nName=Zo\xC3\xAB\n\n[Screen Saver.Tunnix]\nSpeed= 3\n\n[Later]\nX=1\n";

TEST_P(FileForms, ReadWriteAndReadBack) {
    const std::string before = file(kBefore);
    EXPECT_EQ(read_int_from_text(before, kSection, "Speed", 1), 3);
    EXPECT_EQ(read_int_from_text(before, kSection, "size", 0), 0);
    EXPECT_EQ(read_int_from_text(before, "Later", "X", 0), 1);

    // A new key joins its section; a present key changes in place; nothing else moves.
    const std::string added = write_string_to_text(before, kSection, "Size", " 4");
    EXPECT_EQ(added, file("; caf\xC3\xA9 \xE2\x98\x95 notes\n[Other]\nName=Zo\xC3\xAB\n\n[Screen Saver.Tunnix]\nSpeed= 3\nSize= 4\n\n[Later]\nX=1\n"));
    const std::string changed = write_string_to_text(added, kSection, "Speed", " 8");
    EXPECT_EQ(changed, file("; caf\xC3\xA9 \xE2\x98\x95 notes\n[Other]\nName=Zo\xC3\xAB\n\n[Screen Saver.Tunnix]\nSpeed= 8\nSize= 4\n\n[Later]\nX=1\n"));
    EXPECT_EQ(read_int_from_text(changed, kSection, "Speed", 1), 8);
    EXPECT_EQ(read_int_from_text(changed, kSection, "Size", 0), 4);

    // A section of its own goes at the end, once: the next write finds it.
    std::string fresh = write_string_to_text(file("[Other]\nName=Zo\xC3\xAB\n"), kSection, "Music", " 0");
    fresh = write_string_to_text(fresh, kSection, "Speed", " 2");
    EXPECT_EQ(fresh, file("[Other]\nName=Zo\xC3\xAB\n\n[Screen Saver.Tunnix]\nMusic= 0\nSpeed= 2\n"));
    EXPECT_EQ(read_int_from_text(fresh, kSection, "Music", 1), 0);

    // A non-ASCII key written into the file reads back under the same name.
    const std::string named = write_string_to_text(before, kSection, "Gr\xC3\xB6\xC3\x9F" "e", " 5");
    EXPECT_EQ(read_int_from_text(named, kSection, "Gr\xC3\xB6\xC3\x9F" "e", 0), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileForms,
    testing::Values(EncodingCase{"Bytes_LF", Form::Bytes, "\n"}, EncodingCase{"Bytes_CRLF", Form::Bytes, "\r\n"},
                    EncodingCase{"Bytes_CR", Form::Bytes, "\r"}, EncodingCase{"Utf8Mark_LF", Form::Utf8Mark, "\n"},
                    EncodingCase{"Utf8Mark_CRLF", Form::Utf8Mark, "\r\n"}, EncodingCase{"Utf8Mark_CR", Form::Utf8Mark, "\r"},
                    EncodingCase{"Utf16LE_LF", Form::Utf16LE, "\n"}, EncodingCase{"Utf16LE_CRLF", Form::Utf16LE, "\r\n"},
                    EncodingCase{"Utf16LE_CR", Form::Utf16LE, "\r"}, EncodingCase{"Utf16BE_LF", Form::Utf16BE, "\n"},
                    EncodingCase{"Utf16BE_CRLF", Form::Utf16BE, "\r\n"}, EncodingCase{"Utf16BE_CR", Form::Utf16BE, "\r"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// Units that are no characters (an unpaired surrogate, a NUL) and an odd last byte come back
// exactly; the write lands in whole units.
TEST(Utf16File, KeepsEveryUnitOutsideTheChangedLine) {
    const std::string head = encoded("; x\n", Form::Utf16LE) + std::string("\x00\xD8\x00\x00\n\x00", 6);
    const std::string file = head + encoded("[Screen Saver.Tunnix]\nSize= 1\n", Form::Utf16LE).substr(2) + "\x7F";
    EXPECT_EQ(read_int_from_text(file, kSection, "Size", 0), 1);
    const std::string out = write_string_to_text(file, kSection, "Size", " 9");
    EXPECT_EQ(out, head + encoded("[Screen Saver.Tunnix]\nSize= 9\n", Form::Utf16LE).substr(2) + "\x7F");
    EXPECT_EQ(read_int_from_text(out, kSection, "Size", 0), 9);
}

// Without its mark a UTF-16 file is not recognised, as Windows does not either: its keys are
// not found and nothing of it is lost, the new section going after it.
TEST(Utf16File, WithoutAMarkIsEightBitText) {
    const std::string file = encoded("[Screen Saver.Tunnix]\nSize= 1\n", Form::Utf16LE).substr(2);
    EXPECT_EQ(read_int_from_text(file, kSection, "Size", 7), 7);
    EXPECT_TRUE(write_string_to_text(file, kSection, "Size", " 2").starts_with(file));
}

// What a reader that stopped at a bound keeps: the lines before the one the bound cut through.
TEST(WholeLines, EndsAtTheLastLineBreak) {
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"[S]\nK=12", "[S]\n"},
        {"[S]\r\nK=1\r", "[S]\r\nK=1\r"},
        {"[S]\rK=1", "[S]\r"},
        {"no break at all", ""},
        {"", ""},
        {encoded("[S]\nK=12", Form::Utf16LE), encoded("[S]\n", Form::Utf16LE)},
        {encoded("[S]\nK=12", Form::Utf16BE), encoded("[S]\n", Form::Utf16BE)},
        {encoded("[S]\nK=12", Form::Utf16LE) + "\n", encoded("[S]\n", Form::Utf16LE)},  // an odd byte is no unit
        {encoded("[S]\n", Form::Utf16LE).substr(0, 9), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(whole_lines(c.text), c.expected) << testing::PrintToString(c.text);
    // A unit whose low byte is a line break is no line break: U+0A41 in UTF-16LE is 41 0A.
    const std::string tricky = encoded("[S]\n", Form::Utf16LE) + std::string("\x41\x0A", 2);
    EXPECT_EQ(whole_lines(tricky), encoded("[S]\n", Form::Utf16LE));
}

}  // namespace
}  // namespace tunnix
