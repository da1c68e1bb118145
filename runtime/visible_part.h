#pragma once
// The part of a picture box that lies inside its window, in whole pixels. A box may be far
// larger than the screen or start at negative coordinates; only this part is ever given
// pixels, and the stretch draws into it from the box's point (origin_x, origin_y).

#include <cstdint>

namespace tunnix {

// A box in window pixels; 64-bit so that the ends of any box cannot overflow.
struct PixelBox {
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
};

struct VisiblePart {
    // Window pixels.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The box's pixel that lies at (left, top).
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// A negative size counts as 0. Nothing inside the window: every field 0.
VisiblePart visible_part(PixelBox box, int32_t window_width, int32_t window_height);

}  // namespace tunnix
