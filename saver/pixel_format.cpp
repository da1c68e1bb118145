#include "saver/pixel_format.h"

#include <bit>

namespace tunnix {

namespace {

// An 8-bit channel in the bits of mask. c * max / 255 is never a half (255 is odd and c * max
// is a whole number), so adding 127 before the division rounds to the nearest.
uint32_t channel(uint32_t c, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    return uint32_t((c * max + 127) / 255) << shift;
}

}  // namespace

uint32_t to_pixel(uint32_t rgb, const PixelFormat& f) {
    return channel((rgb >> 16) & 0xFF, f.red) | channel((rgb >> 8) & 0xFF, f.green) | channel(rgb & 0xFF, f.blue);
}

std::array<uint32_t, 256> to_pixels(const std::array<uint32_t, 256>& palette, const PixelFormat& format) {
    std::array<uint32_t, 256> out{};
    for (size_t i = 0; i < palette.size(); ++i) out[i] = to_pixel(palette[i], format);
    return out;
}

}  // namespace tunnix
