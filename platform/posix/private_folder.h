#pragma once
// Folders only the user may write to: the config folder the first save makes, and the folder
// of the locks where the session has no runtime folder of its own.

#include <filesystem>
#include <string>

namespace tunnix::posix {

// Makes dir and the missing folders above it, each 0700 whatever the umask. Returns 0 when dir
// is a folder (made now or there before), else an errno.
int make_private_folders(const std::filesystem::path& dir);

// The folder for the locks when XDG_RUNTIME_DIR is not set: $XDG_CACHE_HOME/tunnix when that
// is absolute, else <home>/.cache/tunnix. Made 0700 when missing, and given only while it is a
// real folder (no symlink) of the user's that neither group nor others may write to: a folder
// another user could plant or fill must not decide which copy runs or plays. Otherwise an
// empty path, with the reason in why.
std::filesystem::path private_lock_folder(std::string& why);

// $XDG_RUNTIME_DIR when it is set, absolute, and a real folder (no symlink) of the user's with
// mode 0700, as the XDG rules ask of it; otherwise an empty path, with a trace line when it is
// set but not such a folder: a runtime folder others may write to would let them delete our
// locks and so start a second saver, or silence the tune.
std::filesystem::path private_runtime_folder();

// This machine's name, for the names of the locks in that folder: a home folder shared by
// several machines must not let a saver on one stop the saver on another. "localhost" when
// it has none.
std::string host_name();

}  // namespace tunnix::posix
