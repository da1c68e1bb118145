/*
 * Sizes and centres the saver's display box and derives the per-tick stretch size and the frame
 * timer's period from the settings. display_box_layout sets the box three times through the
 * Window, reading the geometry back between steps so that later arithmetic uses the sizes the
 * platform actually placed. The scale factor it stores in Settings is what stretch_target later
 * turns into whole pixels.
 */
#include "saver/display_box.h"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"
#include "runtime/units.h"
#include "saver/frame_sheet.h"
#include "settings/settings.h"

namespace tunnix {

float scale_factor(int16_t size, int32_t screen_width_pixels) {
    // For example size 10 on a 1920-pixel screen gives steps 1, span 1920/240 - 1 = 7 and factor
    // 8; size 5 gives 4.5; size 0 gives 1.
    float steps = static_cast<float>(size) / 10.0f;
    float span = static_cast<float>(screen_width_pixels) / static_cast<float>(kCellWidth) - 1.0f;
    float factor = steps * span + 1.0f;
    // A negative size can push the factor below zero (size -10 on that screen gives -6); it
    // becomes 0, the empty box.
    if (!(factor > 0.0f)) return 0.0f;  // also NaN
    return std::min(factor, kMaxScaleFactor);
}

void display_box_layout(Runtime& rt, Window& w, Settings& s) {
    const float tpp_x = rt.twips_per_pixel_x();
    const float tpp_y = rt.twips_per_pixel_y();
    const auto screen_w = static_cast<float>(rt.screen_width_twips());
    const auto screen_h = static_cast<float>(rt.screen_height_twips());

    // The box's natural size is one cell at every DPI, so no DPI crops a frame.
    BoxGeometry box{0, 0, pixels_to_twips(kCellWidth, tpp_x), pixels_to_twips(kCellHeight, tpp_y)};
    w.set_control_geometry(kDisplayBox, box);
    // Read back so that the cell's size is the one the platform rounded to, not the requested
    // twips.
    box = w.control_geometry(kDisplayBox);

    // The screen width goes back to pixels here because the factor's formula counts cells across
    // the screen in pixels.
    s.ScaleFactor = scale_factor(s.Size, twips_to_pixels(screen_w, tpp_x));

    box.width = box.width * s.ScaleFactor;
    box.height = box.height * s.ScaleFactor;
    w.set_control_geometry(kDisplayBox, box);
    box = w.control_geometry(kDisplayBox);  // whole pixels, as the platform placed them
    // Centring uses the read-back size, so an odd leftover pixel falls on one side rather than
    // being split.
    box.left = (screen_w - box.width) / 2;
    box.top = (screen_h - box.height) / 2;
    w.set_control_geometry(kDisplayBox, box);
}

TargetSize stretch_target(float factor) {
    // For example factor 4.5 gives 1080 by 810.
    return {round_half_even(static_cast<float>(kCellWidth) * factor),
            round_half_even(static_cast<float>(kCellHeight) * factor)};
}

int32_t frame_period_ms(int16_t speed) {
    constexpr const SettingRow& row = setting_row(&Settings::Speed);
    // Out-of-range speeds take the nearest bound of the setting's row; speed 5 gives 50 ms.
    return kTickMs * std::clamp(speed, lowest_value(row), highest_value(row));
}

}  // namespace tunnix
