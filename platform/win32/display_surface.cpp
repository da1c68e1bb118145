#include "platform/win32/display_surface.h"

#include <algorithm>

#include "runtime/visible_part.h"

namespace tunnix::win32 {

void DisplaySurface::place(int64_t left, int64_t top, int64_t width, int64_t height, int32_t client_width,
                           int32_t client_height) {
    const VisiblePart part = visible_part({left, top, width, height}, client_width, client_height);
    RECT visible{part.left, part.top, part.left + part.width, part.top + part.height};
    const int32_t origin_x = part.origin_x;
    const int32_t origin_y = part.origin_y;

    const bool same_size = visible.right - visible.left == visible_.right - visible_.left &&
                           visible.bottom - visible.top == visible_.bottom - visible_.top;
    visible_ = visible;
    origin_x_ = origin_x;
    origin_y_ = origin_y;
    const LONG w = visible.right - visible.left;
    const LONG h = visible.bottom - visible.top;
    if (w <= 0 || h <= 0) {
        release();
        return;
    }
    if (bits_ && same_size) return;

    release();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down: row 0 is the top row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    dib_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    memory_dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dib_ || !memory_dc_ || !bits) {
        release();
        return;
    }
    bits_ = static_cast<uint32_t*>(bits);  // zero-filled by the system: black
    old_bitmap_ = SelectObject(memory_dc_, dib_);
}

Surface DisplaySurface::surface() const {
    Surface s;
    if (!bits_) return s;
    s.pixels = bits_;
    s.width = visible_.right - visible_.left;
    s.height = visible_.bottom - visible_.top;
    s.stride = s.width;  // 32-bit rows need no padding
    s.origin_x = origin_x_;
    s.origin_y = origin_y_;
    return s;
}

void DisplaySurface::blit(HDC dc) const {
    if (!bits_) return;
    GdiFlush();
    BitBlt(dc, visible_.left, visible_.top, visible_.right - visible_.left, visible_.bottom - visible_.top, memory_dc_,
           0, 0, SRCCOPY);
}

void DisplaySurface::release() {
    if (memory_dc_) {
        if (old_bitmap_) SelectObject(memory_dc_, old_bitmap_);
        DeleteDC(memory_dc_);
    }
    if (dib_) DeleteObject(dib_);
    memory_dc_ = nullptr;
    dib_ = nullptr;
    old_bitmap_ = nullptr;
    bits_ = nullptr;
}

}  // namespace tunnix::win32
