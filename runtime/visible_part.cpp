/*
 * Clips a pixel box to the window's rectangle in 64-bit arithmetic and reports the overlap
 * together with the box pixel lying at its top-left corner.
 */
#include "runtime/visible_part.h"

#include <algorithm>

namespace tunnix {

VisiblePart visible_part(PixelBox box, int32_t window_width, int32_t window_height) {
    const int64_t width = std::max<int64_t>(box.width, 0);
    const int64_t height = std::max<int64_t>(box.height, 0);
    const int64_t x0 = std::clamp<int64_t>(box.left, 0, std::max(window_width, 0));
    const int64_t y0 = std::clamp<int64_t>(box.top, 0, std::max(window_height, 0));
    const int64_t x1 = std::clamp<int64_t>(box.left + width, 0, std::max(window_width, 0));
    const int64_t y1 = std::clamp<int64_t>(box.top + height, 0, std::max(window_height, 0));
    // Example: a box at left -10, 30 wide, in a window 15 wide gives x0 0 and x1 15, so width 15
    // and origin_x 10.
    if (x1 <= x0 || y1 <= y0) return {};
    // Here x0 >= box.left (the box reaches into the window), so the origin is never negative.
    return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0),
            int32_t(std::min<int64_t>(x0 - box.left, INT32_MAX)), int32_t(std::min<int64_t>(y0 - box.top, INT32_MAX))};
}

}  // namespace tunnix
