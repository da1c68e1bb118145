#pragma once
// Twips and pixels. A twip is 1/1440 inch; twips per pixel is 1440 / logical DPI.

#include <cmath>
#include <cstdint>

namespace tunnix {

inline constexpr int32_t kTwipsPerInch = 1440;
// A display that reports no logical DPI of its own is taken at 96, as the toolkits take it.
inline constexpr float kDefaultDpi = 96.0f;

// A float becomes a 32-bit integer by rounding to nearest, an exact half going to the even
// neighbour. Values beyond the 32-bit range saturate and NaN gives 0, so a hand-edited
// setting can never make a conversion undefined.
inline int32_t round_half_even(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483520.0f) return INT32_MAX;  // largest float below 2^31
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(value));  // default rounding mode: to even
}

constexpr float twips_per_pixel_for_dpi(float dpi) { return kTwipsPerInch / (dpi > 0 ? dpi : kDefaultDpi); }
// 15: a display that reports no DPI, where one of our pixels is one device pixel.
inline constexpr float kDefaultTwipsPerPixel = twips_per_pixel_for_dpi(kDefaultDpi);

inline int32_t twips_to_pixels(float twips, float twips_per_pixel) {
    return round_half_even(twips / twips_per_pixel);
}

inline float pixels_to_twips(int32_t pixels, float twips_per_pixel) {
    return static_cast<float>(pixels) * twips_per_pixel;
}

}  // namespace tunnix
