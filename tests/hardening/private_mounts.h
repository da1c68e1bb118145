#pragma once
// A file system of a few pages that only this process and its children see: a tmpfs mounted in
// a private mount namespace (as root, or as root of a new user namespace otherwise), which a
// test can fill to the last page or make read-only without touching the machine.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tunnix::hardening {

// Once per process; false when the system allows neither kind of namespace.
inline bool enter_private_mounts() {
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
}

inline bool mount_tmpfs(const std::filesystem::path& dir, const std::string& size) {
    std::filesystem::create_directories(dir);
    return ::mount("tunnix-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size + ",mode=0755").c_str()) == 0;
}

inline bool make_read_only(const std::filesystem::path& dir) {
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// Fills the file system that holds dir with one file until no page is left, then gives back
// `pages_left` pages. Returns false when the file system never filled.
inline bool fill(const std::filesystem::path& dir, int pages_left) {
    const std::string filler = (dir / "filler").string();
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'f');
    off_t size = 0;
    bool full = false;
    for (int i = 0; i < 1 << 20; ++i) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0 && errno == ENOSPC) {
            full = true;
            break;
        }
        if (n <= 0) break;
        size += n;
    }
    const bool ok = full && ::ftruncate(fd, size - off_t(pages_left) * 4096) == 0;
    ::close(fd);
    return ok;
}

}  // namespace tunnix::hardening
