#include "image.h"

#include <algorithm>

namespace tunnix::e2e {

std::vector<uint32_t> Image::part(const Rect& r) const {
    std::vector<uint32_t> out;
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
