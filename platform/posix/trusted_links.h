#pragma once
// Following a symlink to the file the user means, never to one another user chose: a link is
// followed only where nobody else can have put it there.

#include <sys/stat.h>

#include <filesystem>

namespace tunnix::posix {

// Whether the kernel's protected_symlinks rule, made stricter, lets us follow this link: the
// link is our own, or it lies in a folder of ours (or root's) that nobody else may write to and
// that is not sticky. A link planted by another user in a shared folder (or in a folder of
// theirs) must not turn our write into a write of a file the planter chose.
bool may_follow(const std::filesystem::path& link, const struct stat& link_stat);

enum class Resolved { Target, Loop, Untrusted };

// Replaces file with the final target of its chain of symlinks (the file itself when it is
// none), so that a replace writes the target and the link stays a link. Every link on the way
// must pass may_follow; where one does not, file names that link (Untrusted).
Resolved resolve_links(std::filesystem::path& file);

}  // namespace tunnix::posix
