// The Linux profile writer: any starting file, then a sequence of writes, each either on text
// (write_string_to_text) or on a real file (write_string). After every write:
// - the writer accepted exactly the entries the documented rules accept, and the file path and
//   the text path made the same bytes;
// - an accepted key reads back as written (its value text, and its number);
// - no temp file is left beside the file.
// At the end every line of the starting file that no write replaced is still there, byte for
// byte and in order; every line added is blank, a written section's header or a written
// key's line; and the last value written to each key still reads back.
//
// Input: a flags byte, a 16-bit little-endian length and that many bytes of starting file,
// then writes, each a kind byte (bit 0: on the real file), three length bytes (section, key,
// value) and those bytes. A truncated write ends the sequence.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "profile_model.h"
#include "platform/posix/profile_file.h"
#include "settings/ini_text.h"

namespace {

using namespace tunnix;

struct Write {
    bool on_file;
    std::string_view section, key, value;
};

struct Reader {
    std::string_view in;
    bool take(size_t n, std::string_view& out) {
        if (in.size() < n) return false;
        out = in.substr(0, n);
        in.remove_prefix(n);
        return true;
    }
    bool byte(uint8_t& out) {
        std::string_view b;
        if (!take(1, b)) return false;
        out = uint8_t(b[0]);
        return true;
    }
};

int count_entries(const std::filesystem::path& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// True when `line` is what a write may have added: a blank line, a written section's header or
// a written key's line.
// `file` is the starting file, whose form (8-bit or UTF-16) every write keeps.
bool added_by_writes(std::string_view line, bool first_line, const std::vector<Write>& accepted,
                     std::string_view file) {
    std::string_view body = line;
    if (first_line && body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    body = fuzz::trimmed(fuzz::without_line_end(body));
    if (body.empty()) return true;
    for (const Write& w : accepted) {
        const std::string section = fuzz::as_in_file(file, w.section), key = fuzz::as_in_file(file, w.key),
                          value = fuzz::as_in_file(file, w.value);
        if (body.size() >= 2 && body.front() == '[' && body.back() == ']' &&
            body.substr(1, body.size() - 2) == fuzz::trimmed(section))
            return true;
        size_t eq = body.find('=');
        if (eq != body.npos && fuzz::same_ignoring_case(fuzz::trimmed(body.substr(0, eq)), fuzz::trimmed(key)) &&
            fuzz::trimmed(body.substr(eq + 1)) == fuzz::trimmed(value))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{std::string_view(reinterpret_cast<const char*>(data), size)};
    uint8_t flags = 0, lo = 0, hi = 0;
    if (!r.byte(flags) || !r.byte(lo) || !r.byte(hi)) return 0;
    std::string_view original;
    if (!r.take(std::min<size_t>(size_t(lo) | size_t(hi) << 8, r.in.size()), original)) return 0;

    const std::filesystem::path dir = fuzz::scratch_dir() / "w";
    const std::filesystem::path file = dir / "control.ini";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    // Bit 0 of the flags: start with no file at all (then the starting text is empty).
    bool file_exists = (flags & 1) == 0;
    if (!file_exists) original = {};
    if (file_exists) fuzz::write_bytes(file, original);

    std::string text(original);
    std::vector<Write> accepted;
    std::vector<size_t> replaced_lines;  // lines of the starting file that writes replaced

    for (int i = 0; i < 8; ++i) {
        uint8_t kind = 0, ls = 0, lk = 0, lv = 0;
        Write w{};
        if (!r.byte(kind) || !r.byte(ls) || !r.byte(lk) || !r.byte(lv) || !r.take(ls, w.section) ||
            !r.take(lk, w.key) || !r.take(lv, w.value))
            break;
        w.on_file = kind & 1;
        const bool must_accept = fuzz::write_accepted(w.section, w.key, w.value);
        const std::string expected_text = ini::write_string_to_text(text, w.section, w.key, w.value);

        if (w.on_file) {
            const bool ok = posix::profile::write_string(file, w.section, w.key, w.value);
            FUZZ_CHECK(ok == must_accept, text);
            if (ok) file_exists = true;
            const std::string on_disk = fuzz::read_bytes(file);
            FUZZ_CHECK(on_disk == expected_text, text);
            FUZZ_CHECK(count_entries(dir) == (file_exists ? 1 : 0), text);
        }
        if (!must_accept) {
            FUZZ_CHECK(expected_text == text, text);
            continue;
        }
        if (!w.on_file) {
            // The file follows the text, so that a later write on the file starts from it.
            fuzz::write_bytes(file, expected_text);
            file_exists = true;
        }

        if (auto in_original = fuzz::find_entry(original, w.section, w.key))
            replaced_lines.push_back(in_original->line);
        text = expected_text;
        accepted.push_back(w);

        const auto entry = fuzz::find_entry(text, w.section, w.key);
        FUZZ_CHECK(entry.has_value(), text);
        FUZZ_CHECK(entry->value == fuzz::trimmed(fuzz::as_in_file(original, w.value)), text);
        FUZZ_CHECK(fuzz::is_utf16(text) == fuzz::is_utf16(original), text);
        for (int32_t def : {0, 7})
            FUZZ_CHECK(ini::read_int_from_text(text, w.section, w.key, def) == fuzz::int_of(entry->value, def), text);
    }
    if (file_exists) {
        FUZZ_CHECK(fuzz::read_bytes(file) == text, text);
    }

    // The starting file's lines, less those replaced, in order and byte for byte; the last one
    // may have gained a line ending.
    // A file that is only a byte order mark holds no line: the writer puts its first line right
    // after the mark.
    // Both are compared as the rules read them: a UTF-16 file unit by unit.
    const std::string original_view = fuzz::text_view(original), text_view = fuzz::text_view(text);
    const bool only_mark = original_view == "\xEF\xBB\xBF";
    if (only_mark) FUZZ_CHECK(text.starts_with(original.substr(0, original.size() & ~size_t{1})), text);
    const std::vector<fuzz::RawLine> before = fuzz::raw_lines(only_mark ? std::string_view() : original_view);
    const std::vector<fuzz::RawLine> after = fuzz::raw_lines(text_view);
    std::vector<bool> matched(after.size(), false);
    size_t j = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (std::find(replaced_lines.begin(), replaced_lines.end(), i) != replaced_lines.end()) continue;
        const std::string_view want = before[i].bytes;
        const bool unterminated = want.empty() || want.back() != '\n';
        for (; j < after.size(); ++j) {
            const std::string_view got = after[j].bytes;
            const bool same = got == want || (unterminated && got.substr(0, want.size()) == want &&
                                              (got.substr(want.size()) == "\n" || got.substr(want.size()) == "\r\n" ||
                                               got.substr(want.size()) == "\r"));
            if (same) break;
        }
        FUZZ_CHECK(j < after.size(), original);
        matched[j++] = true;
    }
    for (size_t k = 0; k < after.size(); ++k) {
        if (!matched[k]) FUZZ_CHECK(added_by_writes(after[k].bytes, k == 0, accepted, original), text);
    }

    // The last value written to each key is what reads back.
    for (size_t k = 0; k < accepted.size(); ++k) {
        const Write& w = accepted[k];
        std::string_view last = w.value;
        for (size_t later = k + 1; later < accepted.size(); ++later)
            if (fuzz::same_ignoring_case(fuzz::trimmed(fuzz::as_in_file(original, accepted[later].section)),
                                         fuzz::trimmed(fuzz::as_in_file(original, w.section))) &&
                fuzz::same_ignoring_case(fuzz::trimmed(fuzz::as_in_file(original, accepted[later].key)),
                                         fuzz::trimmed(fuzz::as_in_file(original, w.key))))
                last = accepted[later].value;
        const auto entry = fuzz::find_entry(text, w.section, w.key);
        FUZZ_CHECK(entry && entry->value == fuzz::trimmed(fuzz::as_in_file(original, last)), text);
        if (file_exists)
            FUZZ_CHECK(posix::profile::read_int(file, w.section, w.key, -3) == fuzz::int_of(entry->value, -3), text);
    }
    return 0;
}
