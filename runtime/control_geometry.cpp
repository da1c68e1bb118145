/*
 * Maps a form's twips rectangles onto a window's whole-pixel grid and back, and keeps the geometry
 * handlers give controls. ControlGeometry stores what is set as pixels keyed by name, so a read
 * after a write returns the rounded value rather than the twips passed in; find_control is the
 * lookup behind both accessors.
 */
#include "runtime/control_geometry.h"

#include <algorithm>
#include <string>

#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix {

PixelBox TwipsGrid::to_pixels(BoxGeometry twips) const {
    return {twips_to_pixels(twips.left, x), twips_to_pixels(twips.top, y),
            std::max<int64_t>(0, twips_to_pixels(twips.width, x)),
            std::max<int64_t>(0, twips_to_pixels(twips.height, y))};
}

PixelBox TwipsGrid::to_pixels(TwipsRect twips) const {
    return to_pixels(BoxGeometry{float(twips.left), float(twips.top), float(twips.width), float(twips.height)});
}

BoxGeometry TwipsGrid::to_twips(PixelBox pixels) const {
    return {pixels_to_twips(int32_t(pixels.left), x), pixels_to_twips(int32_t(pixels.top), y),
            pixels_to_twips(int32_t(pixels.width), x), pixels_to_twips(int32_t(pixels.height), y)};
}

BoxGeometry ControlGeometry::get(std::string_view name) const {
    const ControlDesc* c = find_control(form_, name);
    if (!c) return {};
    const auto it = set_.find(name);
    // A control never set goes through both conversions, so it reads back on the grid: at 15 twips
    // per pixel a table left of 100 twips becomes 7 pixels and reads as 105.
    return grid_.to_twips(it != set_.end() ? it->second : grid_.to_pixels(c->rect));
}

void ControlGeometry::set(std::string_view name, BoxGeometry twips) {
    // A later set for the same name replaces the earlier one.
    if (find_control(form_, name)) set_.insert_or_assign(std::string(name), grid_.to_pixels(twips));
}

const ControlDesc* find_control(const FormDesc& form, std::string_view name) {
    for (const ControlDesc& c : form.controls)
        if (c.name == name) return &c;
    trace("window: no control named \"" + std::string(name) + "\" in " + std::string(form.name));
    return nullptr;
}

bool is_display_box(const ControlDesc* control) {
    return control && control->kind == ControlKind::PictureBox && control->parent.empty();
}

const ControlDesc* display_box(const FormDesc& form) {
    for (const ControlDesc& c : form.controls)
        if (is_display_box(&c)) return &c;
    return nullptr;
}

}  // namespace tunnix
