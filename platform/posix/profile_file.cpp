#include "platform/posix/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "platform/posix/private_folder.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/trusted_path.h"
#include "platform/posix/unique_fd.h"
#include "runtime/trace.h"
#include "settings/ini_text.h"

namespace tunnix::posix::profile {
namespace {

constexpr int kNotRegular = -1;
constexpr int kTooLarge = -2;

// Reads at most limit + 1 bytes of an open regular file, so that "more than limit" shows.
int read_up_to(int fd, size_t limit, std::string& text, off_t size_hint) {
    text.clear();
    text.reserve(std::min(static_cast<size_t>(std::max<off_t>(size_hint, 0)), limit) + 1);
    char chunk[65536];
    while (text.size() <= limit) {
        const size_t want = std::min(sizeof chunk, limit + 1 - text.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return 0;
}

// O_NONBLOCK so that a FIFO put in the file's place cannot hang us.
int open_for_reading(const std::filesystem::path& file, int extra_flags) {
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags);
}

int check_regular(const UniqueFd& fd, struct stat& st) {
    if (fd.get() < 0) return errno;
    if (::fstat(fd.get(), &st) != 0) return errno;
    return S_ISREG(st.st_mode) ? 0 : kNotRegular;
}

// What a read of one file found, kept so that the start-up's three reads read the file once.
struct Snapshot {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime {};
    struct timespec ctime {};
    std::shared_ptr<const std::string> text;  // whole lines only, at most kMaxSettingsFileBytes
};

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_file(const Snapshot& s, const std::string& path, const struct stat& st) {
    return s.path == path && s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size &&
           same_time(s.mtime, st.st_mtim) && same_time(s.ctime, st.st_ctim);
}

// File times tick coarsely, so a file changed in place within one tick of our read could
// keep its size and times: only a file left alone for a while is remembered.
bool settled(const struct stat& st) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return st.st_mtim.tv_sec + 2 < now.tv_sec;
}

std::mutex snapshot_mutex;
std::optional<Snapshot> snapshot;  // guarded by snapshot_mutex

void forget_snapshot() {
    std::lock_guard lock(snapshot_mutex);
    snapshot.reset();
}

// The file's text for reading: at most kMaxSettingsFileBytes, cut back to whole lines when the
// file is longer. Nothing when the file is missing, unreadable or not a regular file.
std::shared_ptr<const std::string> text_for_reading(const std::filesystem::path& file) {
    UniqueFd fd(open_for_reading(file, 0));
    struct stat st;
    if (check_regular(fd, st) != 0) return nullptr;
    const std::string path = file.string();
    {
        std::lock_guard lock(snapshot_mutex);
        if (snapshot && same_file(*snapshot, path, st)) return snapshot->text;
    }
    std::string text;
    if (read_up_to(fd.get(), kMaxSettingsFileBytes, text, st.st_size) != 0) return nullptr;
    if (text.size() > kMaxSettingsFileBytes) {
        trace("settings: " + path + " is larger than " + std::to_string(kMaxSettingsFileBytes) +
              " bytes: only the lines within them are read");
        text.resize(ini::whole_lines(std::string_view(text).substr(0, kMaxSettingsFileBytes)).size());
    }
    auto shared = std::make_shared<const std::string>(std::move(text));
    if (settled(st)) {
        std::lock_guard lock(snapshot_mutex);
        snapshot = Snapshot{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, shared};
    }
    return shared;
}

// Whether the kernel's protected_symlinks rule, made stricter, lets us follow this link: the
// link is our own, or it lies in a folder of ours (or root's) that nobody else may write to and
// that is not sticky, so nobody else can have put it there. A link planted by another user in a
// shared folder (or in a folder of theirs) must not turn our save into a write of a file the
// planter chose.
bool may_follow(const std::filesystem::path& link, const struct stat& link_stat) {
    const uid_t self = ::geteuid();
    if (link_stat.st_uid == self) return true;
    std::filesystem::path folder = link.parent_path();
    if (folder.empty()) folder = ".";
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && only_ours_to_change(st, self);
}

enum class Resolved { Target, Loop, Untrusted };

// The final target of a chain of symlinks (the file itself when it is none), so that the
// rename replaces the target and the link stays a link. Every link on the way must pass
// may_follow; where one does not, file names it.
Resolved resolve_links(std::filesystem::path& file) {
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Resolved::Target;
        if (!may_follow(file, st)) return Resolved::Untrusted;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        if (ec) return Resolved::Loop;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return Resolved::Loop;
}

bool failed(const std::filesystem::path& file, std::string_view why) {
    trace("settings: " + file.string() + " not written: " + std::string(why));
    return false;
}

// 0 when the whole file was read, ENOENT when it is missing, kNotRegular, kTooLarge, or
// another errno.
int read_for_writing(const std::filesystem::path& file, std::string& text, struct stat& st) {
    UniqueFd fd(open_for_reading(file, O_NOFOLLOW));
    if (const int error = check_regular(fd, st)) return error;
    if (const int error = read_up_to(fd.get(), kMaxSettingsFileBytes, text, st.st_size)) return error;
    return text.size() > kMaxSettingsFileBytes ? kTooLarge : 0;
}

bool write_entry(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value) {
    if (!ini::is_writable_entry(section, key, value)) {
        return failed(file, "the section, key or value cannot be written to an INI file");
    }
    // The folder the file is named in may be made, as the first save makes the config folder;
    // the folders of a symlink's target are the link owner's business and are never made.
    if (const std::filesystem::path dir = file.parent_path(); !dir.empty()) {
        if (const int error = make_private_folders(dir)) {
            return failed(file, std::string("cannot make its folder: ") + std::strerror(error));
        }
    }
    std::filesystem::path target = file;
    switch (resolve_links(target)) {
        case Resolved::Target: break;
        case Resolved::Loop: return failed(file, "a symlink that loops or cannot be read");
        case Resolved::Untrusted:
            return failed(file, "the symlink " + target.string() +
                                    " is another user's, in a folder that is not ours alone; not followed");
    }
    std::string old_text;
    struct stat old_stat;
    const int read = read_for_writing(target, old_text, old_stat);
    if (read == kTooLarge) {
        return failed(file, "larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes; left as it is");
    }
    if (read != 0 && read != ENOENT) {
        return failed(file, read == kNotRegular ? "not a regular file" : std::string("cannot read it: ") + std::strerror(read));
    }
    const bool exists = read == 0;
    // A file made read-only keeps its content, as it would under an in-place write.
    if (exists && ::access(target.c_str(), W_OK) != 0) return failed(file, std::strerror(errno));

    std::optional<std::string> new_text = ini::edited_text(old_text, section, key, value);
    if (!new_text) return false;  // refused above already
    if (exists && *new_text == old_text) return true;
    if (const int error = replace_file(target, *new_text, exists ? &old_stat : nullptr)) {
        return failed(file, std::strerror(error));
    }
    return true;
}

}  // namespace

int32_t read_int(const std::filesystem::path& file, std::string_view section, std::string_view key, int32_t def) {
    try {
        std::shared_ptr<const std::string> text = text_for_reading(file);
        return text ? ini::read_int_from_text(*text, section, key, def) : def;
    } catch (...) {
        return def;  // out of memory
    }
}

bool write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string_view value) {
    try {
        const bool written = write_entry(file, section, key, value);
        forget_snapshot();
        return written;
    } catch (...) {
        forget_snapshot();
        return false;
    }
}

}  // namespace tunnix::posix::profile
