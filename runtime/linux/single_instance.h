#pragma once
// The single-instance flag on Linux: an flock on a lock file, held for the process's whole
// life and released by the kernel when the process dies, however it dies (SIGKILL too).

#include <filesystem>

namespace tunnix::posix {

// $XDG_RUNTIME_DIR/tunnix.lock when XDG_RUNTIME_DIR is set and absolute, otherwise
// /tmp/tunnix-<uid>.lock.
std::filesystem::path single_instance_lock_path();

// The first call opens the lock file (O_CLOEXEC, so programs we start do not inherit the
// lock; the descriptor is never closed) and tries to lock it without waiting; later calls
// give the same answer. True when another process holds the lock.
//
// When the lock cannot be taken for any other reason (no such folder, a symlink or another
// user's file planted at the lock path, a file system without flock) the answer is false:
// a screen saver that fails to start because of a stray file would fail silently, with
// nothing on the screen to tell the user why, while a rare second copy does no harm.
bool another_copy_running();

}  // namespace tunnix::posix
