#pragma once
// The single-instance flag on Linux: a lock held for the process's whole life and released by
// the kernel when the process dies, however it dies (SIGKILL too).

#include <filesystem>

namespace tunnix::posix {

// The first place asked: tunnix.lock in the runtime folder when the session has one of the
// user's own (private_runtime_folder), otherwise tunnix-<host>.lock in the private lock folder (private_folder.h), or
// the per-user temp folder's lock (private_temp_lock_path) where there is no such folder.
std::filesystem::path single_instance_lock_path();

// <temp>/tunnix-<uid>/tunnix.lock, where <temp> is $TMPDIR when absolute, else /tmp. The
// folder is made 0700 and used only while it is a folder of ours that nobody else may write to.
std::filesystem::path private_temp_lock_path();

// The first call takes the lock without waiting; later calls give the same answer. True when
// another process holds it.
//
// The lock is an flock on a lock file (O_CLOEXEC, so programs we start do not inherit it; the
// descriptor is never closed), at single_instance_lock_path(). Where that file cannot be
// locked (a missing or read-only folder, a directory, a symlink or another user's file at its
// path, a file system without flock), the lock in the private lock folder under the home
// folder is taken instead, which no other user can plant; where there is none (a home folder
// that cannot be written), the per-user temp folder's lock, and where that fails too (the
// folder planted by another user), a unix socket bound to the abstract name "tunnix-<uid>",
// which no file can block and which a socket of another user cannot answer for (but can
// squat: the last two are shared places, used only when the home folder is closed to us).
// Only when all four fail is the answer false, with a trace line.
bool another_copy_running();

}  // namespace tunnix::posix
