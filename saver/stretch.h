#pragma once
// Enlarges a cell into a 32-bit surface by pixel repetition (no smoothing).

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/runtime.h"
#include "saver/display_box.h"
#include "saver/frame_sheet.h"

namespace tunnix {

// Target pixel (X, Y) of a W x H enlargement shows cell pixel (X * 240 / W, Y * 180 / H).
// Surface pixels outside the target are black. The column map depends only on the target
// and the surface's place, so it is built once and reused by every tick.
class Stretcher {
public:
    void draw(const CellView& cell, const std::array<uint32_t, 256>& palette, TargetSize target,
              const Surface& out);

private:
    void build_columns(int32_t cell_width, TargetSize target, const Surface& out);
    std::vector<int32_t> columns_;  // per surface column: cell column, or -1 for black
    TargetSize target_{-1, -1};
    int32_t origin_x_ = 0;
    int32_t width_ = -1;
    int32_t cell_width_ = -1;
};

}  // namespace tunnix
