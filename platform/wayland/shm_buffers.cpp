/*
 * Keeps a few same-size XRGB8888 frames for one surface. `ensure` rebuilds them only when the size
 * changes: each gets its own memfd, a shared mapping sealed against shrinking, and a `wl_shm` pool
 * wrapped by a `wl_buffer`. The compositor's release event clears `busy`, which lets `free_buffer`
 * hand that buffer out again. `clear` destroys and unmaps everything; it runs on a resize, on any
 * failure and on destruction.
 */
#include "platform/wayland/shm_buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <string>

#include <wayland-client.h>

#include "runtime/trace.h"

namespace tunnix::wayland {

namespace {

// `data` is the Buffer's address inside `buffers_`. It stays valid because the vector is resized
// only before any listener is added, and emptied before it is resized again.
void released(void* data, wl_buffer*) { static_cast<ShmBuffers::Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = {released};

}  // namespace

ShmBuffers::~ShmBuffers() { clear(); }

void ShmBuffers::clear() {
    // A buffer still held may be destroyed: its storage is never written again.
    for (Buffer& b : buffers_) {
        if (b.buffer) wl_buffer_destroy(b.buffer);
        if (b.memory) ::munmap(b.memory, b.memory_size);
    }
    buffers_.clear();
    width_ = height_ = 0;
}

bool ShmBuffers::ensure(wl_shm* shm, int32_t width, int32_t height) {
    // Same size: nothing is remade, so busy flags and pixel contents carry over.
    if (!buffers_.empty() && width == width_ && height == height_) return true;
    clear();
    // Keeps the stride within `int32_t` for `wl_shm_pool_create_buffer`. For example, 16384 wide
    // gives a stride of 65536 bytes.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() / 4) return false;
    const size_t stride = size_t(width) * 4;
    const size_t size = stride * size_t(height);
    // The pool size is an `int32_t`. At 16384x16384 one buffer is 1073741824 bytes, which still
    // fits.
    if (size > size_t(std::numeric_limits<int32_t>::max())) {
        trace("wayland: an output too large for a shared-memory pool (" + std::to_string(width) + "x" +
              std::to_string(height) + ")");
        return false;
    }
    buffers_.resize(kCount);
    for (Buffer& b : buffers_) {
        b.owner = this;
        const int fd = ::memfd_create("tunnix-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) {
            trace("wayland: no shared memory for the frames");
            clear();
            return false;
        }
        void* memory = MAP_FAILED;
        // If `ftruncate` fails, `memory` stays `MAP_FAILED` and takes the same failure path as
        // `mmap`.
        if (::ftruncate(fd, off_t(size)) == 0) memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            ::close(fd);
            trace("wayland: no shared memory for the frames");
            clear();
            return false;
        }
        b.memory = memory;
        b.memory_size = size;
        b.pixels = static_cast<uint32_t*>(memory);
        // The compositor may not shrink what it maps.
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(size));
        ::close(fd);
        b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
        // The buffer keeps the pool's memory; the pool object itself is not needed again.
        wl_shm_pool_destroy(pool);
    }
    width_ = width;
    height_ = height;
    return true;
}

// Returns the first idle buffer in vector order.
ShmBuffers::Buffer* ShmBuffers::free_buffer() {
    for (Buffer& b : buffers_)
        if (!b.busy) return &b;
    return nullptr;
}

}  // namespace tunnix::wayland
