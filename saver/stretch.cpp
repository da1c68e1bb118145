#include "saver/stretch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TUNNIX_SSE2 1
#endif

namespace tunnix {

namespace {
// Runs are filled four pixels at a time and may spill up to three pixels past their end;
// the next run (or this padding) takes them.
constexpr size_t kRowSpill = 3;

void fill_run(uint32_t* at, int32_t count, uint32_t colour) {
#ifdef TUNNIX_SSE2
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    for (int32_t x = 0; x < count; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + x), four);
#else
    std::fill_n(at, count, colour);
#endif
}
}  // namespace

void Stretcher::build_runs(int32_t cell_width, TargetSize target, const Surface& out) {
    // A run is a stretch of surface columns showing one cell column (or black: column -1).
    runs_.clear();
    for (int32_t x = 0; x < out.width; ++x) {
        int64_t bx = int64_t{out.origin_x} + x;
        int32_t column = (bx >= 0 && bx < target.width) ? int32_t(bx * cell_width / target.width) : -1;
        if (!runs_.empty() && runs_.back().column == column)
            ++runs_.back().length;
        else
            runs_.push_back({x, 1, column});
    }
    row_.assign(size_t(out.width) + kRowSpill, 0);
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
        build_runs(cell.width, target, out);

    // Each distinct output row is built once, in a buffer that stays in cache; it and its
    // repeats are plain copies of that buffer.
    const size_t row_bytes = size_t(out.width) * sizeof(uint32_t);
    int64_t row_cell = -2;  // the cell row in row_; -1 is an all-black row
    for (int32_t y = 0; y < out.height; ++y) {
        int64_t by = int64_t{out.origin_y} + y;
        int64_t cell_row = (by < 0 || by >= target.height || target.width <= 0) ? -1 : by * cell.height / target.height;
        if (cell_row != row_cell) {
            uint32_t* row = row_.data();
            if (cell_row < 0) {
                std::fill_n(row, out.width, 0u);
            } else {
                const uint8_t* src = cell.row(int32_t(cell_row));
                for (const Run& r : runs_) fill_run(row + r.start, r.length, r.column < 0 ? 0u : palette[src[r.column]]);
            }
            row_cell = cell_row;
        }
        std::memcpy(out.pixels + std::ptrdiff_t(y) * out.stride, row_.data(), row_bytes);
    }
}

}  // namespace tunnix
