#include "settings/ini_text.h"

namespace tunnix::ini {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

enum class LineKind { Blank, Comment, Section, Key };

struct Line {
    size_t begin = 0;  // first byte of the content
    size_t end = 0;    // one past the content, before the line ending
    size_t next = 0;   // first byte of the next line; equals end when there is no line ending
    LineKind kind = LineKind::Blank;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

// Walks the lines of a profile text once, front to back.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {
        if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
    }

    bool next(Line& line) {
        if (pos_ >= text_.size()) return false;
        line.begin = pos_;
        size_t newline = text_.find('\n', pos_);
        if (newline == std::string_view::npos) {
            line.end = line.next = text_.size();
        } else {
            line.end = newline;
            if (line.end > line.begin && text_[line.end - 1] == '\r') --line.end;
            line.next = newline + 1;
        }
        pos_ = line.next;
        classify(text_.substr(line.begin, line.end - line.begin), line);
        return true;
    }

private:
    static void classify(std::string_view content, Line& line) {
        std::string_view body = trim(content);
        line.name = line.value = {};
        if (body.empty()) {
            line.kind = LineKind::Blank;
        } else if (body.front() == ';') {
            line.kind = LineKind::Comment;
        } else if (size_t close = body.rfind(']'); body.front() == '[' && close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = trim(body.substr(1, close - 1));
        } else {
            // A '[' without a ']' is no header: Windows reads such a line as a key.
            line.kind = LineKind::Key;
            size_t equals = body.find('=');
            line.name = trim(body.substr(0, equals));
            if (equals != std::string_view::npos) line.value = trim(body.substr(equals + 1));
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

struct Found {
    bool section = false;
    bool key = false;
    Line key_line;     // valid when key
    Line insert_after; // the section's header or its last key line; valid when section
};

Found find_entry(std::string_view text, std::string_view section, std::string_view key) {
    Found found;
    LineReader reader(text);
    Line line;
    while (reader.next(line)) {
        if (line.kind == LineKind::Section) {
            if (found.section) break;  // the first matching section ends here
            if (same_name(line.name, section)) {
                found.section = true;
                found.insert_after = line;
            }
        } else if (line.kind == LineKind::Key && found.section) {
            if (same_name(line.name, key)) {
                found.key = true;
                found.key_line = line;
                break;
            }
            found.insert_after = line;
        }
    }
    return found;
}

bool has_line_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

bool valid_name(std::string_view name) {
    return !trim(name).empty() && !has_line_break_or_nul(name) && name.find_first_of("]=") == name.npos;
}

std::string_view line_ending_of(std::string_view text) {
    size_t newline = text.find('\n');
    return newline != text.npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

bool ends_in_blank_line(std::string_view text) {
    // text ends with '\n' here; look at the line before it.
    text.remove_suffix(1);
    size_t start = text.rfind('\n');
    std::string_view last = start == text.npos ? text : text.substr(start + 1);
    if (start == text.npos && last.starts_with(kByteOrderMark)) last.remove_prefix(kByteOrderMark.size());
    return trim(last).empty();
}

}  // namespace

int32_t int_from_value_text(std::string_view value, int32_t def) {
    value = trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.empty()) return def;
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);

    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    // Saturating: once past 2^31 the magnitude stays there, so any number of digits is safe.
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    uint64_t magnitude = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > kLimit) magnitude = kLimit + 1;
    }
    if (negative) return magnitude >= kLimit ? INT32_MIN : -static_cast<int32_t>(magnitude);
    return magnitude > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(magnitude);
}

bool is_writable_entry(std::string_view section, std::string_view key, std::string_view value) {
    if (!valid_name(section) || !valid_name(key) || has_line_break_or_nul(value)) return false;
    char first = trim(key).front();
    return first != '[' && first != ';';
}

std::optional<std::string> edited_text(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value) {
    if (!is_writable_entry(section, key, value)) return std::nullopt;
    section = trim(section);
    key = trim(key);
    const std::string_view eol = line_ending_of(text);
    const Found found = find_entry(text, section, key);

    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 16);
    if (found.key) {
        const Line& line = found.key_line;
        out.append(text.substr(0, line.begin));
        out.append(line.name).append("=").append(value);
        out.append(text.substr(line.end));
    } else if (found.section) {
        const Line& after = found.insert_after;
        out.append(text.substr(0, after.next));
        if (after.next == after.end) out.append(eol);  // the last line had no line ending
        out.append(key).append("=").append(value).append(eol);
        out.append(text.substr(after.next));
    } else {
        out.append(text);
        bool has_content = !text.empty() && text != kByteOrderMark;
        if (has_content) {
            if (text.back() != '\n') out.append(eol);
            if (!ends_in_blank_line(out)) out.append(eol);
        }
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
    }
    return out;
}

int32_t read_int_from_text(std::string_view file_text, std::string_view section, std::string_view key,
                           int32_t def) {
    Found found = find_entry(file_text, trim(section), trim(key));
    return found.key ? int_from_value_text(found.key_line.value, def) : def;
}

std::string write_string_to_text(std::string_view file_text, std::string_view section, std::string_view key,
                                 std::string_view value) {
    try {
        std::optional<std::string> out = edited_text(file_text, section, key, value);
        return out ? std::move(*out) : std::string(file_text);
    } catch (...) {
        return std::string(file_text);
    }
}

}  // namespace tunnix::ini
