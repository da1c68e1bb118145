#pragma once
// The display box's surface: a 32-bit top-down DIB section of the part of the box that lies
// on the window. The box itself may be far larger than the screen or start at negative
// coordinates; only the visible part is ever allocated.

#include <windows.h>

#include <cstdint>

#include "runtime/runtime.h"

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
};

}  // namespace tunnix::win32
