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
    int64_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!r.contains(x, y) && image.at(x, y) != 0) ++count;
    return count;
}

Rect non_black_box(const Image& image) {
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace tunnix::e2e
