#include "app/xscreensaver_list.h"

#include <algorithm>
#include <cstddef>

namespace tunnix::xscreensaver {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view strip(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool same_key(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// One setting as the daemon reads it: its physical lines joined and unescaped, each character
// remembering where in the file it came from, so that an edit lands on the right byte.
struct LogicalLine {
    std::vector<size_t> starts;  // where each of its physical lines starts
    size_t end = 0;              // just past its last line's newline (or the text's end)
    std::string decoded;
    std::vector<size_t> origin;  // origin[i]: the offset of decoded[i] in the text
};

std::vector<LogicalLine> logical_lines(std::string_view text) {
    std::vector<LogicalLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        LogicalLine line;
        std::string joined;
        std::vector<size_t> joined_at;
        for (;;) {
            line.starts.push_back(at);
            const size_t newline = text.find('\n', at);
            const size_t content_end = newline == std::string_view::npos ? text.size() : newline;
            const bool continues =
                newline != std::string_view::npos && content_end > at && text[content_end - 1] == '\\';
            for (size_t i = at; i < (continues ? content_end - 1 : content_end); ++i) {
                joined += text[i];
                joined_at.push_back(i);
            }
            at = newline == std::string_view::npos ? text.size() : newline + 1;
            if (!continues || at >= text.size()) break;
        }
        line.end = at;
        for (size_t i = 0; i < joined.size(); ++i) {
            if (joined[i] != '\\') {
                line.decoded += joined[i];
                line.origin.push_back(joined_at[i]);
                continue;
            }
            if (i + 1 == joined.size()) break;  // a backslash with nothing after it is dropped
            const char c = joined[++i];
            line.decoded += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            line.origin.push_back(joined_at[i - 1]);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Where a setting's value starts in its decoded text, and its key; nothing for a comment, a
// blank line or a line without ':'.
struct Setting {
    std::string_view key;
    size_t value_at = 0;
};

std::optional<Setting> setting_of(const LogicalLine& line) {
    const std::string_view text = line.decoded;
    size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    if (start == text.size() || text[start] == '#' || text[start] == '!' || text[start] == ';') return std::nullopt;
    const size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) return std::nullopt;
    return Setting{strip(text.substr(start, colon - start)), colon + 1};
}

// An entry of the list: its text and where that starts in the line's decoded text.
struct ListEntry {
    std::string text;
    size_t at = 0;
};

std::vector<ListEntry> entries_of(const LogicalLine& line, size_t value_at) {
    std::vector<ListEntry> entries;
    const std::string_view value = std::string_view(line.decoded).substr(value_at);
    size_t from = 0;
    while (from <= value.size()) {
        size_t to = value.find('\n', from);
        if (to == std::string_view::npos) to = value.size();
        const std::string_view piece = value.substr(from, to - from);
        const std::string_view entry = strip(piece);
        if (!entry.empty())
            entries.push_back({std::string(entry), value_at + from + static_cast<size_t>(entry.data() - piece.data())});
        from = to + 1;
    }
    return entries;
}

// The last "programs:" of a user's file, or nothing.
const LogicalLine* programs_line(const std::vector<LogicalLine>& lines, size_t& value_at) {
    const LogicalLine* found = nullptr;
    for (const LogicalLine& line : lines)
        if (const std::optional<Setting> s = setting_of(line); s && same_key(s->key, "programs")) {
            found = &line;
            value_at = s->value_at;
        }
    return found;
}

// The parts of "[-] [visual:] ["name"] command" that decide whose entry it is.
struct EntryParts {
    bool enabled = true;
    std::string_view program;  // the command's first word
};

EntryParts parts_of(std::string_view entry) {
    EntryParts parts;
    size_t i = 0;
    auto skip_blanks = [&] {
        while (i < entry.size() && blank(entry[i])) ++i;
    };
    skip_blanks();
    if (i < entry.size() && entry[i] == '-') {
        parts.enabled = false;
        ++i;
        skip_blanks();
    }
    const size_t visual = i;
    while (i < entry.size() && entry[i] != ':' && entry[i] != '"' && !blank(entry[i])) ++i;
    if (i < entry.size() && entry[i] == ':') {
        ++i;
        skip_blanks();
    } else {
        i = visual;
    }
    if (i < entry.size() && entry[i] == '"') {
        const size_t close = entry.find('"', i + 1);
        i = close == std::string_view::npos ? entry.size() : close + 1;
        skip_blanks();
    }
    size_t end = i;
    while (end < entry.size() && !blank(entry[end])) ++end;
    parts.program = entry.substr(i, end - i);
    return parts;
}

std::string_view file_name(std::string_view program) {
    const size_t slash = program.rfind('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

// Tabs (eight columns apart) and then blanks from column `from` to column `to`, as the daemon's
// settings dialog lays the list out.
void pad(std::string& out, size_t& column, size_t to) {
    while ((column / 8 + 1) * 8 <= to) {
        out += '\t';
        column = (column / 8 + 1) * 8;
    }
    while (column < to) {
        out += ' ';
        ++column;
    }
}

size_t column_after(std::string_view text, size_t column) {
    for (char c : text) column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
    return column;
}

// One entry on a line of its own, indented and padded as the daemon's settings dialog writes
// them, without the line's end.
std::string entry_line(std::string_view entry) {
    std::string encoded;
    for (char c : entry) {
        if (c == '\\')
            encoded += "\\\\";
        else if (c == '\r')
            encoded += "\\r";
        else
            encoded += c;
    }
    std::string out;
    size_t column = 0;
    pad(out, column, 32);
    out += encoded;
    column = column_after(encoded, column);
    pad(out, column, 75);
    return out;
}

// A whole "programs:" setting holding these entries, ended by a blank line.
std::string programs_setting(const std::vector<std::string>& entries) {
    std::string out = "programs:";
    size_t column = out.size();
    pad(out, column, 77);
    out += " \\\n";
    for (const std::string& entry : entries) out += entry_line(entry) + " \\n\\\n";
    return out + "\n";
}

}  // namespace

Command command_asked(const std::vector<std::string>& words) {
    if (std::find(words.begin(), words.end(), kAddSwitch) == words.end()) return Command::None;
    return words.size() == 1 ? Command::Add : Command::AddMisused;
}

std::optional<std::vector<std::string>> default_programs(std::string_view app_defaults) {
    const std::vector<LogicalLine> lines = logical_lines(app_defaults);
    std::optional<std::vector<std::string>> found;
    for (const LogicalLine& line : lines) {
        const std::optional<Setting> s = setting_of(line);
        // "*programs", or with the class named: "XScreenSaver.programs", "XScreenSaver*programs".
        if (!s || s->key.size() < 9) continue;
        const std::string_view name = s->key.substr(s->key.size() - 8);
        const char joint = s->key[s->key.size() - 9];
        if (!same_key(name, "programs") || (joint != '*' && joint != '.')) continue;
        std::vector<std::string> entries;
        for (ListEntry& e : entries_of(line, s->value_at)) entries.push_back(std::move(e.text));
        found = std::move(entries);
    }
    return found;
}

bool program_fits_in_list(std::string_view program) {
    if (program.empty() || program.front() == '-') return false;
    return std::all_of(program.begin(), program.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._+,@%=-").find(c) != std::string_view::npos;
    });
}

std::optional<std::vector<std::string>> user_programs(std::string_view user_text) {
    const std::vector<LogicalLine> lines = logical_lines(user_text);
    size_t value_at = 0;
    const LogicalLine* list = programs_line(lines, value_at);
    if (!list) return std::nullopt;
    std::vector<std::string> entries;
    for (ListEntry& e : entries_of(*list, value_at)) entries.push_back(std::move(e.text));
    return entries;
}

ListEdit add_program(std::optional<std::string_view> user_text, std::string_view command,
                     const std::optional<std::vector<std::string>>& defaults) {
    ListEdit edit;
    std::string text(user_text.value_or(""));
    // A last line without its newline gets one, so that whatever is added starts a line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    const std::vector<LogicalLine> lines = logical_lines(text);
    size_t value_at = 0;
    const LogicalLine* list = programs_line(lines, value_at);
    const std::string_view ours = file_name(parts_of(command).program);

    if (!list) {
        if (!defaults) return edit;
        std::vector<std::string> entries = *defaults;
        entries.emplace_back(command);
        if (!text.empty()) text += '\n';
        text += programs_setting(entries);
        edit.outcome = ListEdit::Outcome::Added;
        edit.text = std::move(text);
        return edit;
    }

    const std::vector<ListEntry> entries = entries_of(*list, value_at);
    const ListEntry* disabled = nullptr;
    for (const ListEntry& e : entries) {
        const EntryParts parts = parts_of(e.text);
        if (file_name(parts.program) != ours) continue;
        if (parts.enabled) {
            edit.outcome = ListEdit::Outcome::AlreadyThere;
            edit.found = e.text;
            return edit;
        }
        if (!disabled) disabled = &e;
    }
    if (disabled) {
        // Its '-' becomes a blank (two, where it was written escaped), so the rest stays in place.
        const size_t dash = list->origin[disabled->at + disabled->text.find('-')];
        text.replace(dash, text[dash] == '\\' ? 2 : 1, text[dash] == '\\' ? "  " : " ");
        edit.outcome = ListEdit::Outcome::Enabled;
        edit.found = disabled->text;
        edit.text = std::move(text);
        return edit;
    }

    // Whether what the list holds already ends with a newline, so that the entry needs none.
    std::string_view value = std::string_view(list->decoded).substr(value_at);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
    const bool needs_newline = !strip(value).empty() && value.back() != '\n';

    const size_t last = list->starts.back();
    const std::string_view last_line = std::string_view(text).substr(last, list->end - last);
    const std::string line = entry_line(command);
    if (list->starts.size() > 1 && strip(last_line).empty()) {
        // The blank line that ends a list the settings dialog wrote: the entry goes before it,
        // going on into it as the others do.
        text.insert(last, line + " \\n\\\n");
        if (needs_newline) text.insert(last - 2, " \\n");
    } else if (last_line.size() >= 2 && last_line.substr(last_line.size() - 2) == "\\\n") {
        // The file ends inside the list.
        text.insert(list->end, line + "\n");
        if (needs_newline) text.insert(list->end - 2, " \\n");
    } else {
        // The list ends with this line: it goes on into the entry's.
        text.insert(list->end, line + "\n");
        text.insert(list->end - 1, needs_newline ? " \\n\\" : " \\");
    }
    edit.outcome = ListEdit::Outcome::Added;
    edit.text = std::move(text);
    return edit;
}

}  // namespace tunnix::xscreensaver
