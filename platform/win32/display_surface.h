#pragma once
// The display box's surface: a 32-bit top-down DIB section of the part of the box that lies
// on the window. The box itself may be far larger than the screen or start at negative
// coordinates; only the visible part is ever allocated.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "runtime/runtime.h"

#ifndef TUNNIX_WIN32_PAINT_STRETCH
#define TUNNIX_WIN32_PAINT_STRETCH 0  // 32 or 8: the bit depth of the cell handed to StretchDIBits
#endif

namespace tunnix::win32 {

class DisplaySurface {
public:
    DisplaySurface() = default;
    ~DisplaySurface() { release(); }
    DisplaySurface(const DisplaySurface&) = delete;
    DisplaySurface& operator=(const DisplaySurface&) = delete;

    // The box in window pixels and the window's client size. Reallocates (black) only when
    // the visible part changes.
    void place(int64_t left, int64_t top, int64_t width, int64_t height, int32_t client_width,
               int32_t client_height);
    Surface surface() const;
    // Copies the surface to its place in the window, unscaled.
    void blit(HDC dc) const;
    // Only in a build with TUNNIX_WIN32_PAINT set to stretch32 or stretch8, the frame-cost
    // bench's other paint path: StretchDIBits enlarges the picture on its way to the window and
    // no DIB section is made. The shipping build returns false and enlarges into surface().
    static constexpr bool kEnlargesOnTheWay = TUNNIX_WIN32_PAINT_STRETCH != 0;
    bool show_enlarged(HDC dc, const IndexedPicture& picture, int32_t width, int32_t height);
    // Where the surface sits in the window; empty when nothing of the box is visible.
    const RECT& visible() const { return visible_; }

private:
    void release();

    RECT visible_{0, 0, 0, 0};
    int32_t origin_x_ = 0;
    int32_t origin_y_ = 0;
    HDC memory_dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
#if TUNNIX_WIN32_PAINT_STRETCH
    void paint_enlarged(HDC dc) const;
    // Each cell in StretchDIBits' form, made the first time it is shown.
    struct Cell {
        const uint8_t* top_row;
        std::vector<uint8_t> bits;
    };
    mutable std::vector<Cell> cells_;
    IndexedPicture last_;
    int32_t last_width_ = 0, last_height_ = 0;
#endif
};

}  // namespace tunnix::win32
