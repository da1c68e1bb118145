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

// One physical line: its bytes up to and including its '\n' (none on an unterminated last line).
struct RawLine {
    size_t offset;
    std::string_view bytes;
};

inline std::vector<RawLine> raw_lines(std::string_view text) {
    std::vector<RawLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == text.npos ? text.size() : nl + 1;
        lines.push_back({at, text.substr(at, end - at)});
        at = end;
    }
    return lines;
}

// Where the value of key in section is, by the documented rules; nothing when it is missing.
struct Entry {
    size_t line;              // index into raw_lines(text)
    std::string_view value;   // trimmed
};

inline std::optional<Entry> find_entry(std::string_view text, std::string_view section, std::string_view key) {
    section = trimmed(section);
    key = trimmed(key);
    const std::vector<RawLine> lines = raw_lines(text);
    bool in_section = false;
    bool seen_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view content = lines[i].bytes;
        if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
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
        return Entry{i, eq == body.npos ? std::string_view() : trimmed(body.substr(eq + 1))};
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
