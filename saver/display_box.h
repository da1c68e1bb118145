#pragma once
// The display-box layout and the frame timer's period.

#include <cstdint>

namespace tunnix {

class Runtime;
class Window;
struct Settings;

inline constexpr const char* kDisplayBox = "VPB";
inline constexpr const char* kFrameTimer = "Timer1";
inline constexpr int32_t kTickMs = 10;
// Beyond this a single sheet pixel is wider than any screen: larger factors only cost.
inline constexpr float kMaxScaleFactor = 256.0f;

// (Size / 10) x (screen width in pixels / 240 - 1) + 1, every step in 32-bit float.
float scale_factor(int16_t size, int32_t screen_width_pixels);

// Computes ScaleFactor, sizes the box to one cell times the factor and centres it.
// A factor of 0 or less (or NaN) leaves an empty box: the screen stays black.
void display_box_layout(Runtime& rt, Window& w, Settings& s);

// The stretch target for one tick: 240 x ScaleFactor by 180 x ScaleFactor, rounded half to even.
struct TargetSize {
    int32_t width;
    int32_t height;
};
TargetSize stretch_target(float scale_factor);

// 10 ms x Speed, with Speed taken into the speed slider's range (1 to 11) first: the default
// 1 keeps 10 ms.
int32_t frame_period_ms(int16_t speed);

}  // namespace tunnix
