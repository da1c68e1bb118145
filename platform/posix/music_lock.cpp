/*
 * Decides, with an exclusive flock, whether this process may play the tune. The lock file sits in
 * the runtime folder when that folder passes its checks, otherwise in the private lock folder with
 * the host name in the file name. try_take opens and checks that file, and keeps the descriptor
 * open while the lock is held.
 */
#include "platform/posix/music_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/private_folder.h"
#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// Only private_lock_folder fills why; an unusable runtime folder simply falls through to it.
std::filesystem::path lock_path(std::string& why) {
    if (const std::filesystem::path runtime_dir = private_runtime_folder(); !runtime_dir.empty())
        return runtime_dir / "tunnix-music.lock";
    const std::filesystem::path dir = private_lock_folder(why);
    return dir.empty() ? dir : dir / ("music-" + host_name() + ".lock");
}

// Takes the lock on fd, or says why not.
bool lock(const std::filesystem::path& path, int fd, std::string& why) {
    if (fd < 0) {
        why = path.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // A file another user put at our path must not decide for us; we never write to it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        why = path.string() + ": not a regular file of ours";
        return false;
    }
    int rc;
    // LOCK_NB makes flock fail with EWOULDBLOCK instead of waiting while another process holds the
    // lock. Only a signal's interruption is retried.
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    why = errno == EWOULDBLOCK ? "another copy plays the tune" : path.string() + ": " + std::strerror(errno);
    return false;
}

}  // namespace

std::filesystem::path music_lock_path() {
    std::string why;
    return lock_path(why);
}

MusicLock::~MusicLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool MusicLock::try_take() {
    // Already held: no new open, no second lock.
    if (fd_ >= 0) return true;
    std::string why;
    const std::filesystem::path path = lock_path(why);
    if (!path.empty()) {
        // O_NOFOLLOW refuses a symbolic link at the path, and O_NONBLOCK keeps the open from
        // waiting. The 0600 mode applies only when the file is created.
        const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (lock(path, fd, why)) {
            fd_ = fd;
            return true;
        }
        // On any refusal the descriptor is closed, so fd_ stays -1 and held() stays false.
        if (fd >= 0) ::close(fd);
    }
    if (!traced_) trace("music: no tune from this copy: " + why);
    traced_ = true;
    return false;
}

}  // namespace tunnix::posix
