#pragma once
// The wl_shm buffers of one surface: a few of the same size, each in a shared-memory file and
// pool of its own (a pool's size is a 32-bit count of bytes: two buffers of a 16384x16384
// output would not fit in one), made when the size changes and reused from then on. A buffer
// the compositor still reads (attached, not yet released) is never handed out.

#include <cstddef>
#include <cstdint>
#include <vector>

struct wl_buffer;
struct wl_shm;

namespace tunnix::wayland {

class ShmBuffers {
public:
    // Two: the compositor reads one while the next is written, and a frame waits for its
    // callback, by when the compositor has let the older one go. A third was no faster on sway
    // at 3840x2160, and one late release would have left its pages resident for good.
    static constexpr int kCount = 2;

    struct Buffer {
        wl_buffer* buffer = nullptr;
        uint32_t* pixels = nullptr;  // width * height, rows width pixels apart
        bool busy = false;           // attached and not yet released
        uint64_t black_generation = 0;  // the layout it was last made black for; 0: never
        bool blank = true;  // every pixel black: fresh from the pool (zero pages) or filled so
        ShmBuffers* owner = nullptr;
        void* memory = nullptr;  // the buffer's own mapping
        size_t memory_size = 0;
    };

    ShmBuffers() = default;
    ~ShmBuffers();
    ShmBuffers(const ShmBuffers&) = delete;
    ShmBuffers& operator=(const ShmBuffers&) = delete;

    // Makes kCount buffers of this size unless they are that size already. False (and no
    // buffers) when the memory cannot be had, or one buffer is too large for a pool.
    bool ensure(wl_shm* shm, int32_t width, int32_t height);
    void clear();

    // A buffer the compositor is not reading, or nullptr while it holds every one.
    Buffer* free_buffer();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return buffers_.empty(); }

private:
    std::vector<Buffer> buffers_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace tunnix::wayland
