#include "saver/stretch.h"

#include <algorithm>
#include <cstring>

namespace tunnix {

void Stretcher::build_columns(int32_t cell_width, TargetSize target, const Surface& out) {
    columns_.assign(static_cast<size_t>(out.width), -1);
    for (int32_t x = 0; x < out.width; ++x) {
        int64_t bx = int64_t{out.origin_x} + x;
        if (bx >= 0 && bx < target.width) columns_[size_t(x)] = int32_t(bx * cell_width / target.width);
    }
    target_ = target;
    origin_x_ = out.origin_x;
    width_ = out.width;
    cell_width_ = cell_width;
}

void Stretcher::draw(const CellView& cell, const std::array<uint32_t, 256>& palette, TargetSize target,
                     const Surface& out) {
    if (out.pixels == nullptr || out.width <= 0 || out.height <= 0) return;
    if (target.width != target_.width || target.height != target_.height || out.origin_x != origin_x_ ||
        out.width != width_ || cell.width != cell_width_)
        build_columns(cell.width, target, out);

    const size_t row_bytes = size_t(out.width) * sizeof(uint32_t);
    const uint32_t* previous = nullptr;  // the last row written, with its cell row
    int64_t previous_cell_row = -1;
    for (int32_t y = 0; y < out.height; ++y) {
        uint32_t* dst = out.pixels + std::ptrdiff_t(y) * out.stride;
        int64_t by = int64_t{out.origin_y} + y;
        if (by < 0 || by >= target.height || target.width <= 0) {
            std::memset(dst, 0, row_bytes);
            continue;
        }
        int64_t cell_row = by * cell.height / target.height;
        if (cell_row == previous_cell_row) {
            // Each output row is computed once; its repeats are plain copies.
            std::memcpy(dst, previous, row_bytes);
            continue;
        }
        const uint8_t* src = cell.row(int32_t(cell_row));
        const int32_t* col = columns_.data();
        for (int32_t x = 0; x < out.width; ++x) dst[x] = col[x] < 0 ? 0u : palette[src[col[x]]];
        previous = dst;
        previous_cell_row = cell_row;
    }
}

}  // namespace tunnix
