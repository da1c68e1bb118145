#include "platform/wayland/shm_buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>

#include <wayland-client.h>

#include "runtime/trace.h"

namespace tunnix::wayland {

namespace {

void released(void* data, wl_buffer*) { static_cast<ShmBuffers::Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = {released};

}  // namespace

ShmBuffers::~ShmBuffers() { clear(); }

void ShmBuffers::clear() {
    // A buffer still held may be destroyed: its storage is never written again.
    for (Buffer& b : buffers_)
        if (b.buffer) wl_buffer_destroy(b.buffer);
    buffers_.clear();
    if (memory_) ::munmap(memory_, memory_size_);
    memory_ = nullptr;
    memory_size_ = 0;
    width_ = height_ = 0;
}

bool ShmBuffers::ensure(wl_shm* shm, int32_t width, int32_t height) {
    if (!buffers_.empty() && width == width_ && height == height_) return true;
    clear();
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() / 4) return false;
    const size_t stride = size_t(width) * 4;
    const size_t one = stride * size_t(height);
    const size_t total = one * kCount;
    if (total > size_t(std::numeric_limits<int32_t>::max())) {
        trace("wayland: an output too large for a shared-memory pool");
        return false;
    }
    const int fd = ::memfd_create("tunnix-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        trace("wayland: no shared memory for the frames");
        return false;
    }
    if (::ftruncate(fd, off_t(total)) != 0) {
        ::close(fd);
        trace("wayland: no shared memory for the frames");
        return false;
    }
    void* memory = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        trace("wayland: the frames' shared memory cannot be mapped");
        return false;
    }
    // The compositor may not shrink what it maps.
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(total));
    ::close(fd);
    memory_ = memory;
    memory_size_ = total;
    width_ = width;
    height_ = height;
    buffers_.resize(kCount);
    for (int i = 0; i < kCount; ++i) {
        Buffer& b = buffers_[size_t(i)];
        b.owner = this;
        b.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(memory) + one * size_t(i));
        b.buffer = wl_shm_pool_create_buffer(pool, int32_t(one * size_t(i)), width, height, int32_t(stride),
                                             WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    }
    // The buffers keep the pool's memory; the pool object itself is not needed again.
    wl_shm_pool_destroy(pool);
    return true;
}

ShmBuffers::Buffer* ShmBuffers::free_buffer() {
    for (Buffer& b : buffers_)
        if (!b.busy) return &b;
    return nullptr;
}

}  // namespace tunnix::wayland
