/*
 * Follows a chain of symlinks one link at a time, checks each link with may_follow before reading
 * it, and stops at the first path that is not a link.
 */
#include "platform/posix/trusted_links.h"

#include "platform/posix/trusted_path.h"

#include <unistd.h>

#include <system_error>

namespace tunnix::posix {

bool may_follow(const std::filesystem::path& link, const struct stat& link_stat) {
    const uid_t self = ::geteuid();
    // A link of our own is always followed.
    if (link_stat.st_uid == self) return true;
    std::filesystem::path folder = link.parent_path();
    if (folder.empty()) folder = ".";
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && only_ours_to_change(st, self);
}

Resolved resolve_links(std::filesystem::path& file) {
    // At most 41 links are followed; a longer chain is reported as Loop, like a cycle.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return Resolved::Target;
        if (!may_follow(file, st)) return Resolved::Untrusted;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(file, ec);
        // A link that cannot be read is also reported as Loop.
        if (ec) return Resolved::Loop;
        // A relative target is resolved against the link's own folder.
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return Resolved::Loop;
}

}  // namespace tunnix::posix
