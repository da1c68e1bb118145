#pragma once
// Whether another user could have put or changed a file we are about to follow or load: the
// one rule the settings file's symlinks and the private modules both follow.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tunnix::posix {

// True when only `user` or root can change it: owned by one of them, writable by neither group
// nor others, and not sticky (a sticky folder is a shared one).
bool only_ours_to_change(const struct stat& st, uid_t user);

// Why the folder, or one of the folders above it up to and including the first root-owned one,
// could be changed by someone other than `user` and root; empty when none could. The folder's
// real path is walked, so a symlink on the way counts for where it leads.
std::string untrusted_folder_reason(const std::filesystem::path& folder, uid_t user);

}  // namespace tunnix::posix
