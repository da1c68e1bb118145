/*
 * Finds and creates the per-user folders that hold locks. make_private_folders builds a path one
 * level at a time with mode 0700. private_lock_folder checks that the cache folder is this user's
 * own and writable only by them, and private_runtime_folder accepts XDG_RUNTIME_DIR only under
 * similar checks. host_name gives a name that can serve as one part of a file name.
 */
#include "platform/posix/private_folder.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/linux_paths.h"
#include "runtime/trace.h"

namespace tunnix::posix {

int make_private_folders(const std::filesystem::path& dir) {
    struct stat st;
    // An existing folder passes whatever its owner or mode; private_lock_folder checks those
    // afterwards.
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const std::filesystem::path parent = dir.parent_path();
    // The recursion stops at the root, whose parent is itself, or at an empty parent of a relative
    // path.
    if (!parent.empty() && parent != dir) {
        if (const int error = make_private_folders(parent)) return error;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        const int error = errno;
        // EEXIST means the folder appeared between stat and mkdir; it counts as success when it is
        // a folder.
        if (error == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
        return error;
    }
    // mkdir's mode passes through the umask, which may take the owner's own bits too.
    return ::chmod(dir.c_str(), 0700) == 0 ? 0 : errno;
}

std::filesystem::path private_lock_folder(std::string& why) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::filesystem::path dir = cache && cache[0] == '/' ? std::filesystem::path(cache) / "tunnix"
                                                               : home_directory() / ".cache" / "tunnix";
    if (const int error = make_private_folders(dir)) {
        why = dir.string() + ": " + std::strerror(error);
        return {};
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link at the path fails the S_ISDIR test.
    if (::lstat(dir.c_str(), &st) != 0) {
        why = dir.string() + ": " + std::strerror(errno);
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = dir.string() + ": not a folder of ours that only we may write to";
        return {};
    }
    return dir;
}

std::filesystem::path private_runtime_folder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    struct stat st;
    // The mask 07777 includes the setuid, setgid and sticky bits, so exactly 0700 passes: 0750 or
    // 01700 are refused.
    if (::lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        static bool traced = false;  // the music lock asks again while it waits for its turn
        if (!traced) trace(std::string("XDG_RUNTIME_DIR ") + dir + " is not a folder of ours with mode 0700: not used");
        traced = true;
        return {};
    }
    return dir;
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer is zeroed and one byte shorter is passed, so even a cut name ends in NUL. A
    // failure or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string text(name);
    // '/' becomes '_' so the host name stays a single part of the lock file's name.
    for (char& c : text)
        if (c == '/') c = '_';
    return text;
}

}  // namespace tunnix::posix
