#include "runtime/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tunnix::posix {

std::filesystem::path single_instance_lock_path() {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir && runtime_dir[0] == '/') return std::filesystem::path(runtime_dir) / "tunnix.lock";
    return "/tmp/tunnix-" + std::to_string(::getuid()) + ".lock";
}

namespace {

bool lock_held_elsewhere() {
    std::filesystem::path path = single_instance_lock_path();
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st;
    // A file that another user put at our path in a shared folder must not decide for us.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return false;  // ours now; fd stays open for the process's life
    bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

bool another_copy_running() {
    static const bool running = lock_held_elsewhere();
    return running;
}

}  // namespace tunnix::posix
