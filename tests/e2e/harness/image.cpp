/*
 * Pixel helpers for judging screenshots: a 0xRRGGBB colour becomes a screen's pixel value through
 * its channel masks, and images are read by clipped rectangle, by non-black pixels outside a
 * rectangle, or by one exact colour.
 */
#include "image.h"

#include <algorithm>
#include <cmath>

namespace tunnix::e2e {

uint32_t nearest_pixel(uint32_t rgb, const ChannelMasks& masks) {
    auto channel = [](uint32_t c, uint32_t mask) -> uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const double top = double(mask >> shift);
        return uint32_t(std::lround(double(c) * top / 255.0)) << shift;
    };
    return channel((rgb >> 16) & 0xFF, masks.red) | channel((rgb >> 8) & 0xFF, masks.green) |
           channel(rgb & 0xFF, masks.blue);
}

std::vector<uint32_t> Image::part(const Rect& r) const {
    std::vector<uint32_t> out;
    // Rows and columns are clamped to the image, so a rectangle partly off the edge yields only
    // its visible pixels, in row order.
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
        for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) out.push_back(at(x, y));
    return out;
}

int64_t non_black_outside(const Image& image, const Rect& r) {
    return non_black_outside(image, r, {0, 0, image.width, image.height});
}

int64_t non_black_outside(const Image& image, const Rect& r, const Rect& within) {
    int64_t count = 0;
    for (int y = std::max(within.y, 0); y < std::min(within.y + within.height, image.height); ++y)
        for (int x = std::max(within.x, 0); x < std::min(within.x + within.width, image.width); ++x)
            if (!r.contains(x, y) && image.at(x, y) != 0) ++count;
    return count;
}

int64_t pixels_of_colour(const Image& image, uint32_t rgb) {
    return std::count(image.pixels.begin(), image.pixels.end(), rgb);
}

}  // namespace tunnix::e2e
