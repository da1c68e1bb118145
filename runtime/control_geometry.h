#pragma once
// A form's twips on a window's pixel grid, and the display box among its controls: what every
// layer that builds a window from a form's table needs, written once.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "runtime/form.h"
#include "runtime/runtime.h"
#include "runtime/visible_part.h"

namespace tunnix {

// A display's twips per pixel on each axis (units.h: 1440 / logical DPI).
struct TwipsGrid {
    float x = 0;
    float y = 0;

    // Each value to whole pixels, an exact half to the even side; a negative size is 0, as
    // no platform takes one.
    PixelBox to_pixels(BoxGeometry twips) const;
    PixelBox to_pixels(TwipsRect twips) const;
    // Back to twips, as a handler reads a geometry it has set: whole pixels times the grid.
    BoxGeometry to_twips(PixelBox pixels) const;
};

// The geometry of a form's controls where the window has no native control to ask: what a
// handler set, in whole pixels, else the table's rectangle on the grid.
class ControlGeometry {
public:
    ControlGeometry(const FormDesc& form, TwipsGrid grid) : form_(form), grid_(grid) {}
    const TwipsGrid& grid() const { return grid_; }
    // Nothing, with a trace line, for a name the form does not have.
    BoxGeometry get(std::string_view name) const;
    // Ignored, with a trace line, for a name the form does not have.
    void set(std::string_view name, BoxGeometry twips);

private:
    const FormDesc& form_;
    TwipsGrid grid_;
    std::map<std::string, PixelBox, std::less<>> set_;
};

// The form's control of that name; nullptr, with a trace line, when it has none.
const ControlDesc* find_control(const FormDesc& form, std::string_view name);

// The display box: a picture box on the form itself, not inside another control.
bool is_display_box(const ControlDesc* control);
// The form's first display box; nullptr when it has none.
const ControlDesc* display_box(const FormDesc& form);

}  // namespace tunnix
