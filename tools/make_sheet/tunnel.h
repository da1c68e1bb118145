#pragma once
// Renders the frames of the swirling tunnel in full colour.

#include <vector>

#include "saver/frame_sheet.h"

namespace tunnel {

inline constexpr int kWidth = tunnix::kCellWidth;
inline constexpr int kHeight = tunnix::kCellHeight;
inline constexpr int kFrames = tunnix::kCellCount;

// Red, green, blue per pixel, row by row from the top, each 0 to 255 (not yet rounded).
struct Image {
    std::vector<double> rgb = std::vector<double>(3 * kWidth * kHeight, 0.0);
    double* at(int x, int y) { return &rgb[3 * (y * kWidth + x)]; }
    const double* at(int x, int y) const { return &rgb[3 * (y * kWidth + x)]; }
};

// Frame t of the cycle, 0 to 20; every motion is periodic over the 21 frames.
Image render_frame(int t);

}  // namespace tunnel
