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

}  // namespace tunnix::e2e
