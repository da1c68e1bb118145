#include "settings/ini_text.h"

#include <algorithm>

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

// A line ends at LF, CR LF or a lone CR, as Windows reads them.
size_t find_line_break(std::string_view text, size_t from) {
    return std::min(std::min(text.find('\n', from), text.find('\r', from)), text.size());
}

size_t after_line_break(std::string_view text, size_t at) {
    if (at >= text.size()) return text.size();
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
    return at + 1;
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
        next_lf_ = text_.find('\n', pos_);
        next_cr_ = text_.find('\r', pos_);
    }

    bool next(Line& line) {
        if (pos_ >= text_.size()) return false;
        line.begin = pos_;
        // The next LF and the next CR are each looked for once per stretch of text, so a
        // text with only one kind of line end is not searched to its end for the other on
        // every line.
        if (next_lf_ < pos_) next_lf_ = text_.find('\n', pos_);
        if (next_cr_ < pos_) next_cr_ = text_.find('\r', pos_);
        line.end = std::min(std::min(next_lf_, next_cr_), text_.size());
        line.next = after_line_break(text_, line.end);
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
        } else if (size_t close = body.front() == '[' ? body.rfind(']') : body.npos; close != body.npos) {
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
    size_t next_lf_ = 0, next_cr_ = 0;  // npos once there is none further on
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

// That of the file's first line: CR LF, LF or CR; LF for a file of one unended line.
std::string_view line_ending_of(std::string_view text) {
    const size_t at = find_line_break(text, 0);
    const size_t next = after_line_break(text, at);
    return next - at == 2 ? "\r\n" : at < text.size() && text[at] == '\r' ? "\r" : "\n";
}

bool ends_with_line_break(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

bool ends_in_blank_line(std::string_view text) {
    // text ends with a line break here; look at the line before it.
    text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
    size_t start = text.find_last_of("\r\n");
    std::string_view last = start == text.npos ? text : text.substr(start + 1);
    if (start == text.npos && last.starts_with(kByteOrderMark)) last.remove_prefix(kByteOrderMark.size());
    return trim(last).empty();
}

// UTF-16 files are read and edited as 8-bit text in which each 16-bit unit stands as one to
// three bytes (the UTF-8 form of the unit alone, surrogates included), so that any sequence of
// units, paired or not, comes back unchanged; an odd last byte stays as it is at the end.
enum class Encoding { Bytes, Utf16LE, Utf16BE };

Encoding encoding_of(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return Encoding::Utf16LE;
    if (bytes.starts_with("\xFE\xFF")) return Encoding::Utf16BE;
    return Encoding::Bytes;
}

void append_unit(std::string& out, uint16_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

std::string text_from_utf16(std::string_view bytes, Encoding encoding) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<uint8_t>(bytes[i]), hi = static_cast<uint8_t>(bytes[i + 1]);
        append_unit(text, encoding == Encoding::Utf16LE ? static_cast<uint16_t>(lo | hi << 8)
                                                        : static_cast<uint16_t>(hi | lo << 8));
    }
    return text;
}

constexpr bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The 16-bit units of 8-bit text: well-formed UTF-8 (and the three-byte form of a lone
// surrogate) as its units, any other byte as the unit of the same number.
template <class Sink>
void for_each_unit(std::string_view text, Sink sink) {
    const auto at = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{0}; };
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = at(i);
        if (b >= 0xC2 && b <= 0xDF && continuation(at(i + 1))) {
            sink(static_cast<uint16_t>((b & 0x1F) << 6 | (at(i + 1) & 0x3F)));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && continuation(at(i + 1)) && continuation(at(i + 2)) &&
                   (b != 0xE0 || at(i + 1) >= 0xA0)) {
            sink(static_cast<uint16_t>((b & 0x0F) << 12 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F)));
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && continuation(at(i + 1)) && continuation(at(i + 2)) &&
                   continuation(at(i + 3)) && (b != 0xF0 || at(i + 1) >= 0x90) && (b != 0xF4 || at(i + 1) < 0x90)) {
            const uint32_t c = (b & 0x07u) << 18 | (at(i + 1) & 0x3Fu) << 12 | (at(i + 2) & 0x3Fu) << 6 | (at(i + 3) & 0x3Fu);
            sink(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            sink(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            i += 4;
        } else {
            sink(uint16_t{b});
            ++i;
        }
    }
}

std::string utf16_from_text(std::string_view text, Encoding encoding, std::string_view odd_byte) {
    std::string bytes;
    bytes.reserve(text.size() * 2 + odd_byte.size());
    for_each_unit(text, [&](uint16_t u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        bytes.push_back(encoding == Encoding::Utf16LE ? lo : hi);
        bytes.push_back(encoding == Encoding::Utf16LE ? hi : lo);
    });
    bytes.append(odd_byte);
    return bytes;
}

// A name or value given by the program as it stands in a UTF-16 file's edited text.
std::string as_in_utf16_text(std::string_view s) {
    std::string out;
    for_each_unit(s, [&](uint16_t u) { append_unit(out, u); });
    return out;
}

int32_t read_int_from_8bit(std::string_view text, std::string_view section, std::string_view key, int32_t def) {
    Found found = find_entry(text, trim(section), trim(key));
    return found.key ? int_from_value_text(found.key_line.value, def) : def;
}

std::optional<std::string> edited_8bit(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value) {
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
            if (!ends_with_line_break(text)) out.append(eol);
            if (!ends_in_blank_line(out)) out.append(eol);
        }
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
    }
    return out;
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

std::optional<std::string> edited_text(std::string_view file_bytes, std::string_view section,
                                       std::string_view key, std::string_view value) {
    if (!is_writable_entry(section, key, value)) return std::nullopt;
    const Encoding encoding = encoding_of(file_bytes);
    if (encoding == Encoding::Bytes) return edited_8bit(file_bytes, section, key, value);
    const std::string text = text_from_utf16(file_bytes, encoding);
    std::optional<std::string> out =
        edited_8bit(text, as_in_utf16_text(section), as_in_utf16_text(key), as_in_utf16_text(value));
    return utf16_from_text(*out, encoding, file_bytes.substr(file_bytes.size() & ~size_t{1}));
}

int32_t read_int_from_text(std::string_view file_bytes, std::string_view section, std::string_view key,
                           int32_t def) {
    const Encoding encoding = encoding_of(file_bytes);
    if (encoding == Encoding::Bytes) return read_int_from_8bit(file_bytes, section, key, def);
    return read_int_from_8bit(text_from_utf16(file_bytes, encoding), as_in_utf16_text(section),
                              as_in_utf16_text(key), def);
}

std::string_view whole_lines(std::string_view file_bytes) {
    const size_t unit = encoding_of(file_bytes) == Encoding::Bytes ? 1 : 2;
    const bool little = encoding_of(file_bytes) == Encoding::Utf16LE;
    for (size_t end = file_bytes.size() / unit * unit; end >= unit; end -= unit) {
        const std::string_view last = file_bytes.substr(end - unit, unit);
        const bool line_break = unit == 1 ? last[0] == '\n' || last[0] == '\r'
                                          : (last[little ? 1 : 0] == '\0' &&
                                             (last[little ? 0 : 1] == '\n' || last[little ? 0 : 1] == '\r'));
        if (line_break) return file_bytes.substr(0, end);
    }
    return file_bytes.substr(0, 0);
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
