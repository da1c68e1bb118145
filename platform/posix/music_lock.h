#pragma once
// Which of several copies running side by side (an XScreenSaver module runs one per monitor)
// plays the tune: the one holding an flock on a file in the runtime folder. The kernel
// releases it when that copy ends, however it ends, so a later copy can take it.

#include <filesystem>

namespace tunnix::posix {

// tunnix-music.lock in the user's own runtime folder (private_runtime_folder), otherwise
// music-<host>.lock in the private lock folder (private_folder.h); empty when there is none.
std::filesystem::path music_lock_path();

class MusicLock {
public:
    MusicLock() = default;
    ~MusicLock();
    MusicLock(const MusicLock&) = delete;
    MusicLock& operator=(const MusicLock&) = delete;

    // Tries once, without waiting; true while this object holds the lock. A lock that
    // cannot be taken at all (no folder, another user's file at the path) counts as held
    // by someone else: a silent copy does less harm than the tune playing twice. The first
    // refusal says why in the trace; the retries that follow stay quiet.
    bool try_take();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool traced_ = false;
};

}  // namespace tunnix::posix
