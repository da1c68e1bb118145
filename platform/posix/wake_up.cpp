/*
 * Owns a non-blocking pipe: wake writes one byte to the write end from any thread, and the loop
 * polls the read end, then calls drain to empty it.
 */
#include "platform/posix/wake_up.h"

#include <fcntl.h>
#include <unistd.h>

namespace tunnix::posix {

bool drain(int fd) {
    if (fd < 0) return false;
    bool something = false;
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) something = true;
    return something;
}

WakeUp::WakeUp() {
    // When pipe2 fails both ends become -1, so wake does nothing and fd reports -1.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

WakeUp::~WakeUp() {
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

void WakeUp::wake() const {
    if (pipe_[1] < 0) return;
    const char byte = 1;
    // A full pipe is readable already: the byte is not needed.
    [[maybe_unused]] ssize_t written = ::write(pipe_[1], &byte, 1);
}

void WakeUp::drain() const { posix::drain(pipe_[0]); }

}  // namespace tunnix::posix
