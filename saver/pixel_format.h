#pragma once
// Colours 0x00RRGGBB as the pixels of another format: each channel scaled to the width of its
// mask, to the nearest value (5 bits take 0..255 to 0..31, 10 bits to 0..1023), so that black
// and white stay black and white and every step in between is as near as the format allows.

#include <array>
#include <cstdint>

#include "runtime/runtime.h"

namespace tunnix {

uint32_t to_pixel(uint32_t rgb, const PixelFormat& format);

// The 256 colours of a palette, each as a pixel of format.
std::array<uint32_t, 256> to_pixels(const std::array<uint32_t, 256>& palette, const PixelFormat& format);

}  // namespace tunnix
