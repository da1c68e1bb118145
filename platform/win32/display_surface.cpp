/*
 * Keeps an off-screen 32-bit top-down DIB section covering only the part of a display box that
 * falls inside the window's client area, and copies it to the window on paint. place() records the
 * visible rectangle and the box's offset into it from visible_part, and reallocates only when the
 * visible size changes or no bits exist. surface() hands those pixels and that offset to the
 * drawing code, and blit() copies them unscaled. In a stretch build no DIB section is made:
 * paint_enlarged converts each picture once into a cached cell and StretchDIBits enlarges it
 * straight onto the window.
 */
#include "platform/win32/display_surface.h"

#include <algorithm>
#include <cstring>

#include "runtime/visible_part.h"

namespace tunnix::win32 {

void DisplaySurface::place(int64_t left, int64_t top, int64_t width, int64_t height, int32_t client_width,
                           int32_t client_height) {
    const VisiblePart part = visible_part({left, top, width, height}, client_width, client_height);
    RECT visible{part.left, part.top, part.left + part.width, part.top + part.height};
    const int32_t origin_x = part.origin_x;
    const int32_t origin_y = part.origin_y;

    // Must be computed before visible_ is overwritten. Only the size counts: a box that moves but
    // keeps its visible width and height keeps its bits, because the DIB is addressed from its own
    // 0,0 and blit places it at visible_.left and visible_.top.
    const bool same_size = visible.right - visible.left == visible_.right - visible_.left &&
                           visible.bottom - visible.top == visible_.bottom - visible_.top;
    visible_ = visible;
    origin_x_ = origin_x;
    origin_y_ = origin_y;
    const LONG w = visible.right - visible.left;
    const LONG h = visible.bottom - visible.top;
    // Nothing of the box lies on the window, or it has no size: the bitmap is freed, so surface()
    // returns an empty Surface and blit draws nothing.
    if (w <= 0 || h <= 0) {
        release();
        return;
    }
    if (bits_ && same_size) return;
    // The stretch build still records visible_ and the origin above, because paint_enlarged
    // positions the picture from them.
    if (kEnlargesOnTheWay) return;

    release();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down: row 0 is the top row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The screen DC only serves as the reference for the DIB's format and the memory DC, so it is
    // released at once.
    HDC screen = GetDC(nullptr);
    dib_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    memory_dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    // Any failed step frees whatever did succeed; bits_ stays null, so surface() stays empty until
    // a later place() tries again.
    if (!dib_ || !memory_dc_ || !bits) {
        release();
        return;
    }
    bits_ = static_cast<uint32_t*>(bits);  // zero-filled by the system: black
    // The DC's original bitmap is kept so release() can select it back, since the DIB cannot be
    // deleted while it is still selected into a DC.
    old_bitmap_ = SelectObject(memory_dc_, dib_);
}

Surface DisplaySurface::surface() const {
    Surface s;
    if (!bits_) return s;
    s.pixels = bits_;
    s.width = visible_.right - visible_.left;
    s.height = visible_.bottom - visible_.top;
    // For example, a visible part 640 pixels wide gives rows of 640 uint32_t, that is 2560 bytes.
    s.stride = s.width;  // 32-bit rows need no padding
    s.origin_x = origin_x_;
    s.origin_y = origin_y_;
    return s;
}

void DisplaySurface::blit(HDC dc) const {
#if TUNNIX_WIN32_PAINT_STRETCH
    // Black where the picture does not reach, then the last picture shown, if any.
    if (visible_.right <= visible_.left || visible_.bottom <= visible_.top) return;
    FillRect(dc, &visible_, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    paint_enlarged(dc);
    return;
#endif
    if (!bits_) return;
    // Completes any GDI drawing still batched for this thread before the copy reads the bits.
    GdiFlush();
    BitBlt(dc, visible_.left, visible_.top, visible_.right - visible_.left, visible_.bottom - visible_.top, memory_dc_,
           0, 0, SRCCOPY);
}

#if TUNNIX_WIN32_PAINT_STRETCH
bool DisplaySurface::show_enlarged(HDC dc, const IndexedPicture& picture, int32_t width, int32_t height) {
    last_ = picture;
    last_width_ = width;
    last_height_ = height;
    paint_enlarged(dc);
    return true;
}

void DisplaySurface::paint_enlarged(HDC dc) const {
    const IndexedPicture& p = last_;
    if (!p.top_row || p.width <= 0 || p.height <= 0 || last_width_ <= 0 || last_height_ <= 0) return;
    if (visible_.right <= visible_.left || visible_.bottom <= visible_.top) return;
    constexpr int32_t depth = TUNNIX_WIN32_PAINT_STRETCH;
    // Cells are looked up by row pointer alone: one cell is made per distinct top_row, and a later
    // picture at the same address is shown from the first conversion.
    auto cell = std::find_if(cells_.begin(), cells_.end(), [&](const Cell& c) { return c.top_row == p.top_row; });
    if (cell == cells_.end()) {
        // Top-down rows, each padded to 4 bytes; 8-bit indices or the colours they stand for.
        const size_t row_bytes = depth == 8 ? (size_t(p.width) + 3) & ~size_t(3) : size_t(p.width) * 4;
        Cell made{p.top_row, std::vector<uint8_t>(row_bytes * size_t(p.height))};
        for (int32_t y = 0; y < p.height; ++y) {
            const uint8_t* src = p.top_row + y * p.stride;
            uint8_t* dst = made.bits.data() + row_bytes * size_t(y);
            if (depth == 8) {
                std::copy_n(src, p.width, dst);
            } else {
                // Each index is looked up in the palette, giving one 0x00RRGGBB value per pixel.
                for (int32_t x = 0; x < p.width; ++x) reinterpret_cast<uint32_t*>(dst)[x] = p.palette[src[x]];
            }
        }
        cells_.push_back(std::move(made));
        cell = cells_.end() - 1;
    }
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = p.width;
    info.header.biHeight = -p.height;
    info.header.biPlanes = 1;
    info.header.biBitCount = depth;
    info.header.biCompression = BI_RGB;
    if (depth == 8) {
        // All 256 palette entries are handed over, whether or not the picture uses them.
        info.header.biClrUsed = 256;
        for (int i = 0; i < 256; ++i)  // 0x00RRGGBB is an RGBQUAD's bytes in memory order
            std::memcpy(&info.colours[i], &p.palette[i], sizeof(RGBQUAD));
    }
    // The box's top-left in the window; the window's own edges clip it to the visible part.
    SetStretchBltMode(dc, COLORONCOLOR);
    // Subtracting the origin puts the box's own top-left corner on the window. For example, with
    // visible_.left 0 and origin_x_ 200 the picture is drawn from x = -200, so its first 200
    // enlarged columns fall outside the window.
    StretchDIBits(dc, visible_.left - origin_x_, visible_.top - origin_y_, last_width_, last_height_, 0, 0, p.width,
                  p.height, cell->bits.data(), reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}
#else
// Without the stretch path nothing is drawn here; false tells the caller to enlarge into surface()
// instead.
bool DisplaySurface::show_enlarged(HDC, const IndexedPicture&, int32_t, int32_t) { return false; }
#endif

// Undoes place() in reverse order: the original bitmap goes back into the memory DC, then the DC
// and the DIB are deleted. Every handle is nulled, so a second call, such as the destructor's,
// does nothing.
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
