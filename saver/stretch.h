#pragma once
// Enlarges a cell into a surface by pixel repetition (no smoothing), writing the surface's own
// pixels (runtime.h's PixelFormat) once each; the palette is converted to them once.

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/runtime.h"
#include "saver/display_box.h"
#include "saver/frame_sheet.h"

namespace tunnix {

// Target pixel (X, Y) of a W x H enlargement shows cell pixel (X * 240 / W, Y * 180 / H).
// Surface pixels outside the target are black. The column runs depend only on the target
// and the surface's place, so they are built once and reused by every tick.
class Stretcher {
public:
    void draw(const CellView& cell, const std::array<uint32_t, 256>& palette, TargetSize target,
              const Surface& out);

private:
    template <class Pixel>
    void draw_rows(const CellView& cell, const std::array<uint32_t, 256>& palette, TargetSize target,
                   const Surface& out);
    void build_runs(int32_t cell_width, TargetSize target, const Surface& out);
    struct Run {
        int32_t start, length, column;  // surface columns [start, start + length) show cell column
    };
    std::vector<Run> runs_;
    std::vector<uint32_t> row_;  // the row being repeated, built once per distinct cell row
    size_t spill_safe_runs_ = 0;  // the leading runs whose four-pixel fill stays inside the row
    bool one_to_one_ = false;     // every surface column shows the next cell column (Size 0)
    PixelFormat format_{};                 // the format converted_ is in
    std::array<uint32_t, 256> palette_in_{};  // the colours it was converted from
    std::array<uint32_t, 256> converted_{};
    TargetSize target_{-1, -1};
    int32_t origin_x_ = 0;
    int32_t width_ = -1;
    int32_t cell_width_ = -1;
};

}  // namespace tunnix
