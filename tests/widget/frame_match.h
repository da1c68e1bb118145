#pragma once
// Which frame of the sheet a picture shows: every cell stretched by the program's own
// scaler, compared pixel for pixel with what was seen. Shared by the widget and the
// end-to-end tests.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "saver/display_box.h"
#include "saver/frame_sheet.h"
#include "saver/stretch.h"

namespace tunnix::testing {

// seen(x, y) gives the pixel at (x, y) of the seen part as 0xRRGGBB. The part is `width`
// by `height` pixels and shows the enlargement from (origin_x, origin_y) on.
// Returns the matching cell, or -1 when no cell matches exactly.
inline int matching_cell(const FrameSheet& sheet, TargetSize target, int32_t width, int32_t height,
                         int32_t origin_x, int32_t origin_y, const std::function<uint32_t(int, int)>& seen) {
    if (width <= 0 || height <= 0) return -1;
    std::vector<uint32_t> expected(size_t(width) * size_t(height));
    Surface out{expected.data(), width, height, width, origin_x, origin_y};
    Stretcher stretcher;
    for (int k = 0; k < kCellCount; ++k) {
        stretcher.draw(sheet.cell(k), sheet.palette(), target, out);
        bool same = true;
        for (int y = 0; same && y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((expected[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu) != (seen(x, y) & 0xFFFFFFu)) {
                    same = false;
                    break;
                }
        if (same) return k;
    }
    return -1;
}

}  // namespace tunnix::testing
