#pragma once
// A valid frame-sheet file whose pixels say where they are, for tests that need a sheet
// without depending on the artwork.

#include <cstdint>
#include <vector>

#include "saver/frame_sheet.h"

namespace tunnix::testing {

inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Pixel (x, y) of cell k, counted from the cell's top-left, has index (k * 7 + x + 3 * y) % 256;
// colour table entry i is 0x00RRGGBB = (i, 255 - i, i ^ 0x5A).
inline uint8_t synthetic_index(int k, int x, int y) { return uint8_t((k * 7 + x + 3 * y) % 256); }
inline uint32_t synthetic_colour(uint8_t i) { return (uint32_t(i) << 16) | (uint32_t(255 - i) << 8) | (i ^ 0x5Au); }

inline std::vector<uint8_t> synthetic_sheet() {
    std::vector<uint8_t> b(kSheetFileSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(kSheetFileSize));
    put32(b, 10, uint32_t(kSheetPixelOffset));
    put32(b, 14, 40);
    put32(b, 18, kSheetWidth);
    put32(b, 22, kSheetHeight);
    b[26] = 1;
    b[28] = 8;
    put32(b, 34, uint32_t(kSheetWidth * kSheetHeight));
    put32(b, 46, 256);
    put32(b, 50, 256);
    for (int i = 0; i < 256; ++i) {
        uint32_t c = synthetic_colour(uint8_t(i));
        b[54 + 4 * i] = uint8_t(c);           // blue
        b[54 + 4 * i + 1] = uint8_t(c >> 8);  // green
        b[54 + 4 * i + 2] = uint8_t(c >> 16); // red
    }
    for (int y = 0; y < kSheetHeight; ++y)
        for (int x = 0; x < kSheetWidth; ++x) {
            int k = (y / kCellHeight) * kSheetColumns + x / kCellWidth;
            size_t stored_row = size_t(kSheetHeight - 1 - y);
            b[kSheetPixelOffset + stored_row * kSheetWidth + size_t(x)] =
                synthetic_index(k, x % kCellWidth, y % kCellHeight);
        }
    return b;
}

}  // namespace tunnix::testing
