#pragma once
// The display box's pixels, kept where the X server reads them: a shared-memory image
// (MIT-SHM) that a tick's stretch writes once and one request puts onto the window, the
// box's rectangle only. Qt's painting stays out of the tick; it only repaints the box from
// the same pixels when the window is exposed. Without an X11 connection, MIT-SHM 1.2 or a
// window format that matches 32-bit pixels (other platforms, a remote server, a scaled
// display) the pixels are an ordinary image and the window paints them through Qt.

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>

class QWidget;

namespace tunnix::qt {

class X11ShmImage {
public:
    explicit X11ShmImage(QWidget& window);
    ~X11ShmImage();
    X11ShmImage(const X11ShmImage&) = delete;
    X11ShmImage& operator=(const X11ShmImage&) = delete;

    // Makes room for the given size (contents undefined until written); an empty size frees it.
    void resize(QSize size);
    // The pixels, wrapped without a copy; null when empty. Before writing into them, call
    // wait_until_read: the server may still be reading the last frame.
    QImage& image() { return image_; }
    void wait_until_read();
    // Puts the pixels onto the window at the given place in its device pixels. False when they
    // are not shared with the server: the caller repaints through Qt instead.
    bool put(QPoint at);
    bool shared() const { return segment_ != 0; }

private:
    bool usable_window();
    bool finish_put();  // false when the server refused the last put
    void release();

    QWidget& window_;
    QImage image_;
    void* memory_ = nullptr;
    size_t bytes_ = 0;
    uint32_t segment_ = 0;  // the server's name for the memory; 0 while not shared
    uint32_t gc_ = 0;
    uint32_t gc_window_ = 0;
    unsigned int pending_put_ = 0;    // sequence number of the last put, 0 when none is pending
    unsigned int pending_fence_ = 0;  // a reply requested right after it
    int usable_ = -1;                 // whether the window takes our pixels directly: unknown, no, yes
};

}  // namespace tunnix::qt
