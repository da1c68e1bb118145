#include "platform/posix/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace tunnix::posix {
namespace {

// errno, or EIO where a call failed without setting it (a write that wrote nothing).
int last_error() { return errno != 0 ? errno : EIO; }

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        errno = 0;
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return last_error();
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// 0644 less the umask: a stricter umask is honoured, but a loose one (000, 002) never makes the
// file writable by others, who could then change what the saver does.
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
            mode = 0644 & ~static_cast<mode_t>(mask);
            break;
        }
    }
    std::fclose(status);
    return mode;
}

// Gives the new file the old one's owner (where allowed) and mode, writes text and flushes it.
int fill(int fd, std::string_view text, const struct stat* old) {
    if (old) {
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid())
            if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
                // only root can; best effort
            }
        if (::fchmod(fd, old->st_mode & 07777) != 0) return last_error();
    } else if (::fchmod(fd, new_file_mode()) != 0) {
        return last_error();
    }
    if (const int error = write_all(fd, text)) return error;
    return ::fsync(fd) == 0 ? 0 : last_error();
}

// Renames the whole, flushed temp file over target; removes it when that fails.
int put_in_place(const std::string& temp, const std::filesystem::path& target, const std::filesystem::path& dir) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = last_error();
        ::unlink(temp.c_str());
        return error;
    }
    // The rename is done and cannot be undone; a directory that refuses fsync (some file
    // systems do) does not make the write a failure.
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0) (void)::fsync(dir_fd.get());
    return 0;
}

// The text written over the old content of the file itself: not crash-safe, but what the
// Windows profile functions always do, for a folder where no new file can be made.
int rewrite_in_place(const std::filesystem::path& target, std::string_view text) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return last_error();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // Room first, so that a full disk fails before the old content is touched; a file system
    // that cannot reserve it is written all the same.
    if (static_cast<off_t>(text.size()) > st.st_size &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        return last_error();
    }
    off_t at = 0;
    while (static_cast<size_t>(at) < text.size()) {
        errno = 0;
        const ssize_t n = ::pwrite(fd.get(), text.data() + at, text.size() - static_cast<size_t>(at), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return last_error();
        at += n;
    }
    if (::ftruncate(fd.get(), at) != 0) return last_error();
    if (::fsync(fd.get()) != 0) return last_error();
    return fd.close() ? 0 : last_error();
}

// Errors of making or renaming a file beside the target that say the folder, not the file,
// is closed to us: a folder we may not write to, a sticky folder, a file mounted on its own.
bool folder_refused(int error) { return error == EACCES || error == EPERM || error == EBUSY || error == EXDEV; }

int replace_beside(const std::filesystem::path& target, std::string_view text, const struct stat* old) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string temp_prefix = (dir / ("." + target.filename().string() + ".")).string();

    // The new content goes into an unnamed file first, which gets its temp name only once it
    // is whole and flushed: a save killed before then leaves nothing in the folder. Where the
    // file system has no unnamed files, or there is no /proc to name one through, the temp
    // file is named from the start.
    UniqueFd unnamed(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed.get() >= 0) {
        if (const int error = fill(unnamed.get(), text, old)) return error;
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::string temp =
                temp_prefix + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" + std::to_string(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                if (!unnamed.close()) {
                    const int error = last_error();
                    ::unlink(temp.c_str());
                    return error;
                }
                return put_in_place(temp, target, dir);
            }
            if (errno != EEXIST) break;
        }
    }

    std::string temp_name = temp_prefix + "XXXXXX";
    std::vector<char> temp(temp_name.begin(), temp_name.end());
    temp.push_back('\0');
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    int error = fill(fd.get(), text, old);
    if (error == 0 && !fd.close()) error = last_error();
    if (error != 0) {
        ::unlink(temp.data());
        return error;
    }
    return put_in_place(temp.data(), target, dir);
}

}  // namespace

int replace_file(const std::filesystem::path& target, std::string_view text, const struct stat* old) {
    const int error = replace_beside(target, text, old);
    if (error == 0 || !old || !folder_refused(error)) return error;
    return rewrite_in_place(target, text);
}

}  // namespace tunnix::posix
