#include "platform/posix/music_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tunnix {

std::filesystem::path music_lock_path() {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir && runtime_dir[0] == '/') return std::filesystem::path(runtime_dir) / "tunnix-music.lock";
    return "/tmp/tunnix-music-" + std::to_string(::getuid()) + ".lock";
}

MusicLock::~MusicLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool MusicLock::try_take() {
    if (fd_ >= 0) return true;
    const std::filesystem::path path = music_lock_path();
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st;
    // In a shared folder another user could plant the file and silence us; that is all they
    // could do, since we never write to it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

}  // namespace tunnix
