#include "platform/qt/x11_shm_image.h"

#include <QGuiApplication>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tunnix::qt {

namespace {

xcb_connection_t* x11_connection() {
    // Only on xcb: the offscreen platform answers for X11 too, without a connection of its own.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// True when the server keeps the window's pixels as 32-bit words 0x00RRGGBB in this machine's
// byte order: then a 32-bit image goes in unchanged.
bool takes_rgb32(xcb_connection_t* c, xcb_window_t window) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint16_t one = 1;
    const bool little_endian = *reinterpret_cast<const uint8_t*>(&one) == 1;
    if (setup->image_byte_order != (little_endian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return false;
    bool bpp32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == 24) bpp32 = it.data->bits_per_pixel == 32;
    if (!bpp32) return false;

    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    bool ok = geometry && attributes && geometry->depth == 24;
    if (ok) {
        ok = false;
        for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
            for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->visual_id == attributes->visual)
                        ok = d.data->depth == 24 && v.data->red_mask == 0xFF0000u && v.data->green_mask == 0xFF00u &&
                             v.data->blue_mask == 0xFFu;
    }
    std::free(geometry);
    std::free(attributes);
    return ok;
}

}  // namespace

X11ShmImage::X11ShmImage(QWidget& window) : window_(window) {}

X11ShmImage::~X11ShmImage() {
    release();
    if (xcb_connection_t* c = gc_ ? x11_connection() : nullptr) {
        xcb_free_gc(c, gc_);
        xcb_flush(c);
    }
}

bool X11ShmImage::usable_window() {
    if (usable_ >= 0) return usable_ == 1;
    usable_ = 0;
    xcb_connection_t* c = x11_connection();
    if (!c || window_.devicePixelRatioF() != 1.0) return false;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return false;
    xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    // 1.2 passes the memory as a file descriptor: nothing is left behind if the program is killed.
    const bool fd_passing = version && (version->major_version > 1 || version->minor_version >= 2);
    std::free(version);
    if (!fd_passing || !takes_rgb32(c, xcb_window_t(window_.winId()))) return false;
    usable_ = 1;
    return true;
}

void X11ShmImage::resize(QSize size) {
    if (size == image_.size() && !image_.isNull()) return;
    release();
    if (size.isEmpty()) return;
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    if (usable_window()) {
        xcb_connection_t* c = x11_connection();
        const int fd = memfd_create("tunnix-box", MFD_CLOEXEC);
        void* memory = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, off_t(bytes)) == 0)
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
            const uint32_t segment = xcb_generate_id(c);
            // xcb closes the descriptor once it is sent; the mapping keeps the memory.
            xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, segment, fd, 0));
            if (!error) {
                memory_ = memory;
                bytes_ = bytes;
                segment_ = segment;
                image_ = QImage(static_cast<uchar*>(memory), size.width(), size.height(), size.width() * 4,
                                QImage::Format_RGB32);
                return;
            }
            std::free(error);
            munmap(memory, bytes);
        } else if (fd >= 0) {
            close(fd);
        }
        usable_ = 0;
    }
    image_ = QImage(size, QImage::Format_RGB32);
}

bool X11ShmImage::finish_put() {
    if (pending_put_ == 0) return true;
    xcb_connection_t* c = x11_connection();
    xcb_generic_error_t* error = xcb_request_check(c, xcb_void_cookie_t{pending_put_});
    xcb_discard_reply(c, pending_fence_);
    pending_put_ = pending_fence_ = 0;
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

void X11ShmImage::wait_until_read() {
    if (finish_put()) return;
    // The server would not take the pixels this way (its window changed under us): from now
    // on they go through Qt.
    const QSize size = image_.size();
    release();
    usable_ = 0;
    resize(size);
}

bool X11ShmImage::put(QPoint at) {
    if (!shared()) return false;
    wait_until_read();
    if (!shared()) return false;
    xcb_connection_t* c = x11_connection();
    const auto window = xcb_window_t(window_.winId());
    if (gc_ == 0 || gc_window_ != window) {
        if (gc_) xcb_free_gc(c, gc_);
        gc_ = xcb_generate_id(c);
        gc_window_ = window;
        const uint32_t no_exposures = 0;
        xcb_create_gc(c, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    }
    const auto w = uint16_t(image_.width());
    const auto h = uint16_t(image_.height());
    pending_put_ = xcb_shm_put_image_checked(c, window, gc_, w, h, 0, 0, w, h, int16_t(at.x()), int16_t(at.y()), 24,
                                             XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0)
                       .sequence;
    // A reply asked for right behind the put: when it is in, the server has read the pixels,
    // and the next tick can tell so without a round trip of its own.
    pending_fence_ = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
    return true;
}

void X11ShmImage::release() {
    finish_put();
    if (segment_ != 0) {
        if (xcb_connection_t* c = x11_connection()) {
            xcb_shm_detach(c, segment_);
            xcb_flush(c);
        }
        segment_ = 0;
    }
    image_ = QImage();
    if (memory_) munmap(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
}

}  // namespace tunnix::qt
