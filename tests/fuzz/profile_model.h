#pragma once
// An independent, deliberately plain reading of the profile file's rules, as profile_file.h
// states them, for the fuzzers to hold the real code against. Slow and simple on purpose:
// it shares no code with the reader it checks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunnix::fuzz {

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// UTF-16 files (those that start with FF FE or FE FF) are read as 8-bit text in which each
// 16-bit unit is written as UTF-8 would write that unit alone (1 to 3 bytes, surrogates too);
// an odd last byte is no part of the text.
inline bool is_utf16(std::string_view file) { return file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF"); }

inline void put_unit(std::string& out, unsigned u) {
    if (u <= 0x7F) {
        out += char(u);
    } else if (u <= 0x7FF) {
        out += char(0xC0 + u / 64);
        out += char(0x80 + u % 64);
    } else {
        out += char(0xE0 + u / 4096);
        out += char(0x80 + u / 64 % 64);
        out += char(0x80 + u % 64);
    }
}

// The text the rules read: the file itself, or the units of a UTF-16 file.
inline std::string text_view(std::string_view file) {
    if (!is_utf16(file)) return std::string(file);
    const bool little = file[0] == '\xFF';
    std::string out;
    for (size_t i = 0; i + 1 < file.size(); i += 2) {
        const unsigned a = uint8_t(file[i]), b = uint8_t(file[i + 1]);
        put_unit(out, little ? a + 256 * b : b + 256 * a);
    }
    return out;
}

// A name or value the program gives, as it stands in a UTF-16 file's text: well-formed UTF-8
// becomes its units (a character beyond U+FFFF two surrogates), any other byte the unit of
// its own number.
inline std::string as_in_file(std::string_view file, std::string_view given) {
    if (!is_utf16(file)) return std::string(given);
    std::string out;
    size_t i = 0;
    auto cont = [&](size_t k) { return i + k < given.size() && (uint8_t(given[i + k]) & 0xC0) == 0x80; };
    while (i < given.size()) {
        const unsigned b = uint8_t(given[i]);
        unsigned c = b;
        size_t n = 1;
        if (b >= 0xC2 && b <= 0xDF && cont(1)) {
            c = (b & 31) * 64 + (uint8_t(given[i + 1]) & 63), n = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
            c = (b & 15) * 4096 + (uint8_t(given[i + 1]) & 63) * 64 + (uint8_t(given[i + 2]) & 63), n = 3;
            if (c < 0x800) c = b, n = 1;  // overlong
        } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            c = (b & 7) * 262144 + (uint8_t(given[i + 1]) & 63) * 4096 + (uint8_t(given[i + 2]) & 63) * 64 +
                (uint8_t(given[i + 3]) & 63), n = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = b, n = 1;
        }
        if (c > 0xFFFF) {
            put_unit(out, 0xD800 + (c - 0x10000) / 1024);
            put_unit(out, 0xDC00 + (c - 0x10000) % 1024);
        } else {
            put_unit(out, c);
        }
        i += n;
    }
    return out;
}

// One physical line: its bytes up to and including its line end (LF, CR LF or a lone CR;
// none on an unterminated last line).
struct RawLine {
    size_t offset;
    std::string_view bytes;
};

inline std::vector<RawLine> raw_lines(std::string_view text) {
    std::vector<RawLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        if (end < text.size()) end += text.substr(end, 2) == "\r\n" ? 2 : 1;
        lines.push_back({at, text.substr(at, end - at)});
        at = end;
    }
    return lines;
}

inline std::string_view without_line_end(std::string_view line) {
    if (line.ends_with("\r\n")) line.remove_suffix(2);
    else if (line.ends_with("\n") || line.ends_with("\r")) line.remove_suffix(1);
    return line;
}

// Where the value of key in section is, by the documented rules; nothing when it is missing.
struct Entry {
    size_t line;         // index into raw_lines(text_view(file))
    std::string value;   // trimmed
};

inline std::optional<Entry> find_entry(std::string_view file, std::string_view given_section,
                                       std::string_view given_key) {
    const std::string section_text = as_in_file(file, given_section), key_text = as_in_file(file, given_key);
    const std::string view = text_view(file);
    const std::string_view text = view, section = trimmed(section_text), key = trimmed(key_text);
    const std::vector<RawLine> lines = raw_lines(text);
    bool in_section = false;
    bool seen_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view content = without_line_end(lines[i].bytes);
        if (i == 0 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
        std::string_view body = trimmed(content);
        if (body.empty() || body.front() == ';') continue;
        if (body.front() == '[' && body.find(']') != body.npos) {
            if (seen_section) return std::nullopt;  // only the first matching section counts
            std::string_view name = trimmed(body.substr(1, body.rfind(']') - 1));
            in_section = same_ignoring_case(name, section);
            seen_section = in_section;
            continue;
        }
        if (!in_section) continue;
        size_t eq = body.find('=');
        std::string_view name = trimmed(body.substr(0, eq));
        if (!same_ignoring_case(name, key)) continue;
        return Entry{i, std::string(eq == body.npos ? std::string_view() : trimmed(body.substr(eq + 1)))};
    }
    return std::nullopt;
}

// GetPrivateProfileIntA's reading of a value text, as documented.
inline int32_t int_of(std::string_view value, int32_t def) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.empty()) return def;
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    // Decimal digits, kept exactly as a string and compared against the limits at the end.
    size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
    std::string_view number = value.substr(0, digits);
    while (!number.empty() && number.front() == '0') number.remove_prefix(1);
    const std::string_view limit = negative ? "2147483648" : "2147483647";
    if (number.size() > limit.size() || (number.size() == limit.size() && number > limit))
        return negative ? INT32_MIN : INT32_MAX;
    int64_t magnitude = 0;
    for (char c : number) magnitude = magnitude * 10 + (c - '0');
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

inline int32_t read_int(std::string_view text, std::string_view section, std::string_view key, int32_t def) {
    std::optional<Entry> e = find_entry(text, section, key);
    return e ? int_of(e->value, def) : def;
}

// Whether the writer must accept the entry, as documented.
inline bool write_accepted(std::string_view section, std::string_view key, std::string_view value) {
    auto bad_name = [](std::string_view n) {
        if (trimmed(n).empty()) return true;
        for (char c : n)
            if (c == ']' || c == '=' || c == '\r' || c == '\n' || c == '\0') return true;
        return false;
    };
    if (bad_name(section) || bad_name(key)) return false;
    const char first = trimmed(key).front();
    if (first == '[' || first == ';') return false;
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

}  // namespace tunnix::fuzz
