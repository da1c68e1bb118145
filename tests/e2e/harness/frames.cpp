/*
 * Precomputes what the box should show for each sheet cell, then finds which of them a screenshot
 * holds. Each cell is stretched to the target by the saver's Stretcher, drawn into a buffer the
 * size of the box, and converted to the screen's pixel layout. match compares the box row by row
 * against each cell and then requires black in the rest of the area.
 */
#include "frames.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "saver/display_box.h"
#include "saver/frame_sheet.h"
#include "saver/stretch.h"

namespace tunnix::e2e {

ExpectedFrames::ExpectedFrames(const FrameView& view, const std::string& sheet_file) : view_(view) {
    if (view_.target_width == 0) view_.target_width = view_.box.width;
    if (view_.target_height == 0) view_.target_height = view_.box.height;
    std::ifstream in(sheet_file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto sheet = FrameSheet::load(bytes, nullptr);
    // On an unreadable sheet or an empty box, cells_ stays empty: loaded() is false and match
    // always gives -1.
    if (!sheet || view_.box.width <= 0 || view_.box.height <= 0) return;
    Stretcher stretcher;
    for (int k = 0; k < kCellCount; ++k) {
        std::vector<uint32_t> out(size_t(view_.box.width) * size_t(view_.box.height));
        // The buffer's stride is box.width. The origin picks which target pixel lands at the box's
        // top-left, so a box cut by the screen edge shows the matching part of the target.
        Surface surface{out.data(), view_.box.width, view_.box.height, view_.box.width, view_.origin_x, view_.origin_y};
        stretcher.draw(sheet->cell(k), sheet->palette(), {view_.target_width, view_.target_height}, surface);
        // All-zero masks mean 0xRRGGBB, so only the top byte is cleared; otherwise nearest_pixel
        // maps each pixel into the screen's channel layout.
        for (uint32_t& p : out) p = view_.screen == ChannelMasks{} ? p & 0xFFFFFF : nearest_pixel(p, view_.screen);
        cells_.push_back(std::move(out));
    }
}

int ExpectedFrames::match(const Image& image) const {
    const Rect& box = view_.box;
    // A box reaching outside the screenshot cannot be compared, so it gives -1.
    if (image.empty() || box.x < 0 || box.y < 0 || box.x + box.width > image.width ||
        box.y + box.height > image.height)
        return -1;
    int found = -1;
    for (size_t k = 0; k < cells_.size() && found < 0; ++k) {
        bool same = true;
        for (int y = 0; y < box.height && same; ++y) {
            // For a box at (10, 20) in a 640-wide image, row 0 starts at index 20*640+10 = 12810.
            const uint32_t* shot = &image.pixels[size_t(box.y + y) * size_t(image.width) + size_t(box.x)];
            const uint32_t* want = &cells_[k][size_t(y) * size_t(box.width)];
            same = std::equal(shot, shot + box.width, want);
        }
        if (same) found = int(k);
    }
    const Rect whole{0, 0, image.width, image.height};
    // An empty area stands for the whole image; a nonzero result for it turns a matched cell into
    // -1.
    if (found >= 0 && non_black_outside(image, box, view_.area.width > 0 ? view_.area : whole) != 0) return -1;
    return found;
}

}  // namespace tunnix::e2e
