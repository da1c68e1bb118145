/*
 * Decides whether a folder, and each folder above it, could have been changed by a user other than
 * the given one or root. untrusted_folder_reason resolves the folder's real path once, then climbs
 * it with parent_path, checking each step with lstat and only_ours_to_change. The walk stops at
 * the first root-owned folder or at the filesystem root, since parent_path of "/" is "/" itself.
 */
#include "platform/posix/trusted_path.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tunnix::posix {

bool only_ours_to_change(const struct stat& st, uid_t user) {
    return (st.st_uid == user || st.st_uid == 0) && (st.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) == 0;
}

std::string untrusted_folder_reason(const std::filesystem::path& folder, uid_t user) {
    // realpath with a null buffer allocates its result with malloc, hence the free deleter; on
    // failure errno still holds the reason used in the message.
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr), &::free);
    if (!real) return folder.string() + ": " + std::strerror(errno);
    for (std::filesystem::path step = real.get();; step = step.parent_path()) {
        struct stat st;
        // lstat rather than stat: after realpath no step should be a symlink, and one that appears
        // is refused as not a folder.
        if (::lstat(step.c_str(), &st) != 0) return step.string() + ": " + std::strerror(errno);
        if (!S_ISDIR(st.st_mode)) return step.string() + ": not a folder";
        if (!only_ours_to_change(st, user)) {
            return step.string() + ": a folder that " +
                   (st.st_uid != user && st.st_uid != 0 ? "another user owns" : "others may write to");
        }
        // The first folder of root's ends the walk: from there up the folders are the system's.
        if (st.st_uid == 0 || step == step.parent_path()) return {};
    }
}

}  // namespace tunnix::posix
