#pragma once
// What the tests see of a screen: rectangles in pixels and pictures as 0xRRGGBB.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tunnix::e2e {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool contains(const Rect& r) const {
        return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
    }
    bool operator==(const Rect&) const = default;
};

// Where a screen's pixels keep each channel. The tests' pictures are 0xRRGGBB on a screen of
// 24 bits; on others they are the screen's own pixel values.
struct ChannelMasks {
    uint32_t red = 0xFF0000;
    uint32_t green = 0xFF00;
    uint32_t blue = 0xFF;
    bool operator==(const ChannelMasks&) const = default;
};

// The pixel value nearest to colour rgb (0xRRGGBB) on a screen with these masks: each channel
// scaled from 0..255 to the range of its bits.
uint32_t nearest_pixel(uint32_t rgb, const ChannelMasks& masks);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row from the top
    bool empty() const { return pixels.empty(); }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The pixels of a part, row by row.
    std::vector<uint32_t> part(const Rect& r) const;
};

// The pixels outside r that are not black.
int64_t non_black_outside(const Image& image, const Rect& r);
// The same within a part of the image only.
int64_t non_black_outside(const Image& image, const Rect& r, const Rect& within);
// The pixels of exactly this colour (0xRRGGBB).
int64_t pixels_of_colour(const Image& image, uint32_t rgb);

}  // namespace tunnix::e2e
