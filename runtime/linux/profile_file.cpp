#include "runtime/linux/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/linux/replace_file.h"
#include "runtime/linux/unique_fd.h"
#include "runtime/trace.h"
#include "settings/ini_text.h"

namespace tunnix::posix::profile {
namespace {

constexpr int kNotRegular = -1;

// 0 when the file was read whole, ENOENT when it is missing, kNotRegular, or another errno.
// O_NONBLOCK so that a FIFO put in the file's place cannot hang us.
int read_file(const std::filesystem::path& file, int extra_flags, std::string& text, struct stat& st) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags));
    if (fd.get() < 0) return errno;
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    text.clear();
    text.reserve(static_cast<size_t>(st.st_size) + 1);
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        text.append(chunk, static_cast<size_t>(n));
    }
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

bool failed(const std::filesystem::path& file, std::string_view why) {
    trace("settings: " + file.string() + " not written: " + std::string(why));
    return false;
}

}  // namespace

int32_t read_int(const std::filesystem::path& file, std::string_view section, std::string_view key, int32_t def) {
    try {
        std::string text;
        struct stat st;
        if (read_file(file, 0, text, st) != 0) return def;
        return ini::read_int_from_text(text, section, key, def);
    } catch (...) {
        return def;  // out of memory on an absurd file
    }
}

bool write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string_view value) {
    try {
        if (!ini::is_writable_entry(section, key, value)) {
            return failed(file, "the section, key or value cannot be written to an INI file");
        }
        std::optional<std::filesystem::path> target = resolve_links(file);
        if (!target) return failed(file, "a symlink that loops or cannot be read");

        std::filesystem::path dir = target->parent_path();
        if (!dir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (ec) return failed(file, "cannot make its folder: " + ec.message());
        }

        std::string old_text;
        struct stat old_stat;
        const int read = read_file(*target, O_NOFOLLOW, old_text, old_stat);
        if (read != 0 && read != ENOENT) {
            return failed(file, read == kNotRegular ? "not a regular file" : std::string("cannot read it: ") + std::strerror(read));
        }
        const bool exists = read == 0;
        // A file made read-only keeps its content, as it would under an in-place write.
        if (exists && ::access(target->c_str(), W_OK) != 0) return failed(file, std::strerror(errno));

        std::optional<std::string> new_text = ini::edited_text(old_text, section, key, value);
        if (!new_text) return false;  // refused above already
        if (exists && *new_text == old_text) return true;
        if (const int error = replace_file(*target, *new_text, exists ? &old_stat : nullptr)) {
            return failed(file, std::strerror(error));
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tunnix::posix::profile
