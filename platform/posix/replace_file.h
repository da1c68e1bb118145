#pragma once
// Replacing a file's whole content so that a crash at any moment leaves either the old file or
// the new one, never a mix: the new text is written to a file beside the target, flushed to
// disk, renamed over the target, and the folder is flushed.

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace tunnix::posix {

// Writes text in place of target (which must be no symlink: resolve it first). old is the
// current file's status, or null when there is none: the new file gets old's permission bits
// and, where allowed, its owner; with no old file, 0644 less the umask (never writable by
// others, whatever the umask). A save killed before
// the rename leaves nothing behind where the file system has unnamed files (O_TMPFILE), else
// a hidden ".<name>.XXXXXX" beside the target. Returns 0, or the errno of the step that
// failed; the target is then unchanged.
//
// When the folder refuses a new file or the rename (a folder the user may not write to, a
// sticky folder, a file mounted on its own) and there is an old file, the text is written over
// the old file itself and flushed, as the Windows profile functions do: room for it is
// reserved first where the file system can, so a full disk leaves the old text whole, but a
// crash during that write can leave a mix.
int replace_file(const std::filesystem::path& target, std::string_view text, const struct stat* old);

}  // namespace tunnix::posix
