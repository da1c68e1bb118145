#pragma once
// Screenshots and what the saver should show in them: the 21 cells of the committed frame
// sheet, enlarged by the portable code's own Stretcher to the expected target size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row from the top
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads a binary PPM (P6, maxval 255).
std::optional<Image> load_ppm(const std::string& path);

// The pixels outside r that are not black.
int64_t non_black_outside(const Image& image, Rect r);
// The bounding box of the pixels that are not black.
Rect non_black_box(const Image& image);

class ExpectedFrames {
public:
    // Every cell of the sheet, enlarged to target_width x target_height (the stretch target),
    // as seen through the visible part of the box: box_width x box_height pixels starting at
    // the box's pixel (origin_x, origin_y).
    ExpectedFrames(const std::string& sheet_path, int target_width, int target_height, int box_width,
                   int box_height, int origin_x = 0, int origin_y = 0);
    bool loaded() const { return !cells_.empty(); }
    // The cell the box shows in the screenshot, or -1 when it shows none exactly.
    int match(const Image& image, Rect box) const;

private:
    int box_width_, box_height_;
    std::vector<std::vector<uint32_t>> cells_;
};

}  // namespace e2e
