#pragma once
// The floor probes' scaler: the plainest enlargement a programmer would write for the same
// frames, a column table made once, each distinct output row written by one lookup a pixel and
// its repeats copied. Both probes use it, so the X and the Wayland floor do the same work.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "saver/display_box.h"
#include "saver/frame_sheet.h"

namespace tunnix::bench {

// The frame sheet from its file, or nothing with a line on stderr saying why.
inline std::optional<FrameSheet> load_sheet(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string error;
    std::optional<FrameSheet> sheet = FrameSheet::load(bytes, &error);
    if (!sheet) std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
    return sheet;
}

class PlainStretch {
public:
    // The visible part: vw x vh pixels of the target, from (origin_x, origin_y) in it.
    PlainStretch(TargetSize target, int origin_x, int origin_y, int vw, int vh)
        : target_(target), origin_y_(origin_y), vw_(vw), vh_(vh), column_(size_t(vw)) {
        for (int i = 0; i < vw; ++i) column_[size_t(i)] = int32_t(int64_t(origin_x + i) * kCellWidth / target.width);
    }

    // Writes the part into out, rows stride pixels apart.
    void draw(const CellView& cell, const std::array<uint32_t, 256>& palette, uint32_t* out, size_t stride) const {
        int64_t built_row = -1;
        const uint32_t* built = nullptr;
        for (int y = 0; y < vh_; ++y) {
            uint32_t* dst = out + size_t(y) * stride;
            const int64_t row = int64_t(origin_y_ + y) * kCellHeight / target_.height;
            if (row == built_row) {
                std::memcpy(dst, built, size_t(vw_) * 4);
                continue;
            }
            const uint8_t* src = cell.row(int32_t(row));
            for (int i = 0; i < vw_; ++i) dst[i] = palette[src[column_[size_t(i)]]];
            built_row = row;
            built = dst;
        }
    }

private:
    TargetSize target_;
    int origin_y_, vw_, vh_;
    std::vector<int32_t> column_;
};

}  // namespace tunnix::bench
