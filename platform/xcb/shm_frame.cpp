#include "platform/xcb/shm_frame.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>

#include "runtime/trace.h"
#include "saver/pixel_format.h"

namespace tunnix::xcb {

namespace {

// A channel's mask is one run of bits.
bool one_run(uint32_t mask) {
    if (mask == 0) return false;
    const uint32_t bits = mask >> std::countr_zero(mask);
    return (bits & (bits + 1)) == 0;
}

// How the window keeps its pixels, when we can write them: a TrueColor visual of 15 to 30
// bits in 16- or 32-bit pixels, in this machine's byte order. Colour-mapped and other visuals
// (an 8-bit screen) get nothing.
std::optional<WindowPixels> window_pixels(xcb_connection_t* c, xcb_window_t window) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint16_t one = 1;
    const bool little_endian = *reinterpret_cast<const uint8_t*>(&one) == 1;
    if (setup->image_byte_order != (little_endian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return std::nullopt;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    std::optional<WindowPixels> found;
    if (geometry && attributes && geometry->depth >= 15 && geometry->depth <= 30) {
        const uint8_t depth = geometry->depth;
        for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
            for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->visual_id == attributes->visual && d.data->depth == depth &&
                        v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && one_run(v.data->red_mask) &&
                        one_run(v.data->green_mask) && one_run(v.data->blue_mask))
                        found = WindowPixels{depth, 4, {4, v.data->red_mask, v.data->green_mask, v.data->blue_mask}};
        if (found) {
            bool known = false;
            for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
                if (it.data->depth == depth && (it.data->bits_per_pixel == 16 || it.data->bits_per_pixel == 32) &&
                    it.data->scanline_pad % it.data->bits_per_pixel == 0) {
                    found->format.bytes = it.data->bits_per_pixel / 8;
                    found->pad_bytes = it.data->scanline_pad / 8;
                    known = true;
                }
            if (!known) found.reset();
        }
    }
    std::free(geometry);
    std::free(attributes);
    return found;
}

bool shm_fd_passing(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return false;
    xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    // 1.2 passes the memory as a file descriptor: nothing is left behind if the program is killed.
    const bool ok = version && (version->major_version > 1 || version->minor_version >= 2);
    std::free(version);
    return ok;
}

}  // namespace

ShmFrame::ShmFrame(xcb_connection_t* connection, xcb_window_t window) : c_(connection), window_(window) {}

ShmFrame::~ShmFrame() {
    release();
    if (gc_) xcb_free_gc(c_, gc_);
}

bool ShmFrame::usable_window() {
    if (usable_ < 0) {
        const std::optional<WindowPixels> pixels = window_pixels(c_, window_);
        usable_ = pixels ? 1 : 0;
        if (!usable_) {
            trace("window: the window's pixels are not TrueColor of 15 to 30 bits; it stays black");
        } else {
            pixels_ = *pixels;
            shm_ok_ = shm_fd_passing(c_);
        }
    }
    return usable_ == 1;
}

void ShmFrame::resize(int32_t width, int32_t height, uint32_t rgb) {
    if (memory_ && width == width_ && height == height_) return;
    release();
    if (width <= 0 || height <= 0 || !usable_window()) return;
    // Rows padded as the server pads an image's scanlines, so that it reads them where they are.
    const size_t pad = size_t(pixels_.pad_bytes);
    const size_t row_bytes = (size_t(width) * size_t(pixels_.format.bytes) + pad - 1) / pad * pad;
    const size_t bytes = row_bytes * size_t(height);
    void* memory = MAP_FAILED;
    int fd = -1;
    if (shm_ok_) {
        fd = memfd_create("tunnix-box", MFD_CLOEXEC);
        if (fd >= 0 && ftruncate(fd, off_t(bytes)) == 0)
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
            const uint32_t segment = xcb_generate_id(c_);
            // xcb closes the descriptor once it is sent; the mapping keeps the memory.
            xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_fd_checked(c_, segment, fd, 0));
            fd = -1;
            if (!error) {
                segment_ = segment;
            } else {
                std::free(error);
                shm_ok_ = false;
            }
        } else {
            shm_ok_ = false;
        }
        if (fd >= 0) close(fd);
    }
    if (memory == MAP_FAILED) {
        // Private memory, sent over the connection.
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            trace("window: no memory for the box's pixels");
            return;
        }
    }
    memory_ = static_cast<uint32_t*>(memory);
    bytes_ = bytes;
    width_ = width;
    height_ = height;
    stride_ = std::ptrdiff_t(row_bytes / size_t(pixels_.format.bytes));
    // Fresh pages are zero, which is black already.
    const uint32_t background = to_pixel(rgb & 0xFFFFFFu, pixels_.format);
    if (background == 0) return;
    if (pixels_.format.bytes == 2) {
        auto* p = reinterpret_cast<uint16_t*>(memory_);
        std::fill(p, p + bytes / 2, uint16_t(background));
    } else {
        std::fill(memory_, memory_ + bytes / 4, background);
    }
}

bool ShmFrame::finish_put() {
    if (pending_put_ == 0) return true;
    xcb_generic_error_t* error = xcb_request_check(c_, xcb_void_cookie_t{pending_put_});
    xcb_discard_reply(c_, pending_fence_);
    pending_put_ = pending_fence_ = 0;
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

uint32_t* ShmFrame::pixels() {
    if (!finish_put() && segment_ != 0) {
        // The server would not take the pixels this way: from now on they go over the
        // connection, from the same memory.
        xcb_shm_detach(c_, segment_);
        segment_ = 0;
        shm_ok_ = false;
    }
    return memory_;
}

void ShmFrame::put(int32_t x, int32_t y) {
    if (!memory_) return;
    pixels();  // the last put read
    if (gc_ == 0) {
        gc_ = xcb_generate_id(c_);
        const uint32_t no_exposures = 0;
        xcb_create_gc(c_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    }
    if (segment_ == 0) {
        put_strips(x, y);
        return;
    }
    const auto w = uint16_t(width_);
    const auto h = uint16_t(height_);
    pending_put_ = xcb_shm_put_image_checked(c_, window_, gc_, w, h, 0, 0, w, h, int16_t(x), int16_t(y), pixels_.depth,
                                             XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0)
                       .sequence;
    // A reply asked for right behind the put: when it is in, the server has read the pixels,
    // and the next tick can tell so without a round trip of its own.
    pending_fence_ = xcb_get_input_focus(c_).sequence;
    xcb_flush(c_);
}

void ShmFrame::put_strips(int32_t x, int32_t y) {
    // As many rows a request as the server takes, less the request's own header.
    const size_t max_bytes = size_t(xcb_get_maximum_request_length(c_)) * 4 - 64;
    const size_t row_bytes = size_t(stride_) * size_t(pixels_.format.bytes);
    const int32_t rows = int32_t(std::max<size_t>(1, max_bytes / row_bytes));
    const auto* memory = reinterpret_cast<const uint8_t*>(memory_);
    for (int32_t top = 0; top < height_; top += rows) {
        const int32_t n = std::min(rows, height_ - top);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(width_), uint16_t(n), int16_t(x),
                      int16_t(y + top), 0, pixels_.depth, uint32_t(row_bytes * size_t(n)),
                      memory + size_t(top) * row_bytes);
    }
    xcb_flush(c_);
}

void ShmFrame::release() {
    finish_put();
    if (segment_ != 0) {
        xcb_shm_detach(c_, segment_);
        segment_ = 0;
    }
    if (memory_) munmap(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
    width_ = height_ = 0;
    stride_ = 0;
}

}  // namespace tunnix::xcb
