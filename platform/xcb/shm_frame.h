#pragma once
// The display box's pixels: the one frame-sized buffer there is. Kept where the X server reads
// them (a MIT-SHM 1.2 segment passed as a file descriptor), written once a tick by the
// stretch and put onto the window with one request. Without shared memory (a remote server)
// the same buffer goes over the connection in strips. The pixels are the window's own: a
// TrueColor visual of 15 to 30 bits (16- or 32-bit pixels in this machine's byte order, each
// channel where the visual's mask puts it). Any other window (a colour-mapped 8-bit screen)
// gets no buffer: it stays its background colour, and the trace says why once.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

#include "runtime/runtime.h"

namespace tunnix::xcb {

struct WindowPixels {
    uint8_t depth = 0;
    int32_t pad_bytes = 4;  // each row of an image padded to a multiple of this
    PixelFormat format;
};

class ShmFrame {
public:
    ShmFrame(xcb_connection_t* connection, xcb_window_t window);
    ~ShmFrame();
    ShmFrame(const ShmFrame&) = delete;
    ShmFrame& operator=(const ShmFrame&) = delete;

    // Makes room for width x height pixels, filled with rgb; an empty size frees them.
    void resize(int32_t width, int32_t height, uint32_t rgb);
    // The pixels (nullptr when there are none); the server has read the last put by then.
    // Rows are stride() pixels apart, each pixel in format().
    uint32_t* pixels();
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    std::ptrdiff_t stride() const { return stride_; }
    const PixelFormat& format() const { return pixels_.format; }
    // Puts the pixels onto the window at (x, y).
    void put(int32_t x, int32_t y);

private:
    bool usable_window();
    bool finish_put();  // false when the server refused the last put
    void release();
    void put_strips(int32_t x, int32_t y);

    xcb_connection_t* c_;
    xcb_window_t window_;
    uint32_t* memory_ = nullptr;
    size_t bytes_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::ptrdiff_t stride_ = 0;
    WindowPixels pixels_;
    uint32_t segment_ = 0;  // the server's name for the memory; 0 while not shared
    xcb_gcontext_t gc_ = 0;
    unsigned int pending_put_ = 0;    // sequence number of the last put, 0 when none is pending
    unsigned int pending_fence_ = 0;  // a reply requested right after it
    int usable_ = -1;                 // the window's pixels are ours to write: unknown, no, yes
    bool shm_ok_ = true;              // shared memory not yet refused
};

}  // namespace tunnix::xcb
