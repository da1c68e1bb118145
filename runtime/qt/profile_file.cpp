#include "runtime/qt/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace tunnix::profile {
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

int32_t parse_value(std::string_view value, int32_t def) {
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

bool has_line_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

bool valid_name(std::string_view name) {
    return !trim(name).empty() && !has_line_break_or_nul(name) && name.find_first_of("]=") == name.npos;
}

bool valid_entry(std::string_view section, std::string_view key, std::string_view value) {
    if (!valid_name(section) || !valid_name(key) || has_line_break_or_nul(value)) return false;
    char first = trim(key).front();
    return first != '[' && first != ';';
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

std::optional<std::string> edit(std::string_view text, std::string_view section, std::string_view key,
                                std::string_view value) {
    if (!valid_entry(section, key, value)) return std::nullopt;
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

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the result; close can report a delayed write error.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

enum class ReadResult { Ok, Missing, Failed };

// Reads a regular file whole. O_NONBLOCK so that a FIFO put in the file's place cannot hang us.
ReadResult read_file(const std::filesystem::path& file, int extra_flags, std::string& text, struct stat& st) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags));
    if (fd.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Failed;
    text.clear();
    text.reserve(static_cast<size_t>(st.st_size) + 1);
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0) return ReadResult::Ok;
        text.append(chunk, static_cast<size_t>(n));
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The final target of a chain of symlinks (the file itself when it is none), so that the
// rename replaces the target and the link stays a link.
std::optional<std::filesystem::path> resolve_links(std::filesystem::path file) {
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        if (ec) return std::nullopt;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return std::nullopt;  // a loop
}

mode_t new_file_mode() {
    // The umask is read from /proc: umask() can only be read by changing it, which would race
    // with other threads creating files. Without /proc the file stays private.
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return 0600;
    char line[256];
    mode_t mode = 0600;
    while (std::fgets(line, sizeof line, status)) {
        unsigned mask = 0;
        if (std::sscanf(line, "Umask: %o", &mask) == 1) {
            mode = 0666 & ~static_cast<mode_t>(mask);
            break;
        }
    }
    std::fclose(status);
    return mode;
}

// Gives the new file the old one's owner (where allowed) and mode, writes text and flushes it.
bool fill(int fd, std::string_view text, const struct stat* old) {
    bool ok = true;
    if (old) {
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            (void)::fchown(fd, old->st_uid, old->st_gid);  // only root can; best effort
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
    } else {
        ok = ::fchmod(fd, new_file_mode()) == 0;
    }
    return ok && write_all(fd, text) && ::fsync(fd) == 0;
}

// Renames the whole, flushed temp file over target; removes it when that fails.
bool put_in_place(const std::string& temp, const std::filesystem::path& target, const std::filesystem::path& dir) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is done and cannot be undone; a directory that refuses fsync (some file
    // systems do) does not make the write a failure.
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0) (void)::fsync(dir_fd.get());
    return true;
}

// Writes text to a file beside target, flushes it and renames it over target.
bool replace_file(const std::filesystem::path& target, std::string_view text, const struct stat* old) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string temp_prefix = (dir / ("." + target.filename().string() + ".")).string();

    // The new content goes into an unnamed file first, which gets its temp name only once it
    // is whole and flushed: a save killed before then leaves nothing in the folder. Where the
    // file system has no unnamed files, or there is no /proc to name one through, the temp
    // file is named from the start.
    Fd unnamed(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed.get() >= 0) {
        if (!fill(unnamed.get(), text, old)) return false;
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string temp =
                temp_prefix + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" + std::to_string(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                if (!unnamed.close()) {
                    ::unlink(temp.c_str());
                    return false;
                }
                return put_in_place(temp, target, dir);
            }
            if (errno != EEXIST) break;
        }
    }

    std::string temp_name = temp_prefix + "XXXXXX";
    std::vector<char> temp(temp_name.begin(), temp_name.end());
    temp.push_back('\0');
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    if (!(fill(fd.get(), text, old) && fd.close())) {
        ::unlink(temp.data());
        return false;
    }
    return put_in_place(temp.data(), target, dir);
}

}  // namespace

int32_t read_int_from_text(std::string_view file_text, std::string_view section, std::string_view key,
                           int32_t def) {
    Found found = find_entry(file_text, trim(section), trim(key));
    return found.key ? parse_value(found.key_line.value, def) : def;
}

std::string write_string_to_text(std::string_view file_text, std::string_view section, std::string_view key,
                                 std::string_view value) {
    try {
        std::optional<std::string> out = edit(file_text, section, key, value);
        return out ? std::move(*out) : std::string(file_text);
    } catch (...) {
        return std::string(file_text);
    }
}

int32_t read_int(const std::filesystem::path& file, std::string_view section, std::string_view key, int32_t def) {
    try {
        std::string text;
        struct stat st;
        if (read_file(file, 0, text, st) != ReadResult::Ok) return def;
        return read_int_from_text(text, section, key, def);
    } catch (...) {
        return def;  // out of memory on an absurd file
    }
}

bool write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string_view value) {
    try {
        if (!valid_entry(section, key, value)) return false;
        std::optional<std::filesystem::path> target = resolve_links(file);
        if (!target) return false;

        std::filesystem::path dir = target->parent_path();
        if (!dir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (ec) return false;
        }

        std::string old_text;
        struct stat old_stat;
        ReadResult read = read_file(*target, O_NOFOLLOW, old_text, old_stat);
        if (read == ReadResult::Failed) return false;
        const bool exists = read == ReadResult::Ok;
        // A file made read-only keeps its content, as it would under an in-place write.
        if (exists && ::access(target->c_str(), W_OK) != 0) return false;

        std::optional<std::string> new_text = edit(old_text, section, key, value);
        if (!new_text) return false;
        if (exists && *new_text == old_text) return true;
        return replace_file(*target, *new_text, exists ? &old_stat : nullptr);
    } catch (...) {
        return false;
    }
}

}  // namespace tunnix::profile
