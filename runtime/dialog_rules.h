#pragma once
// How a dialog's controls take the focus and answer their access keys, decided once from the
// form's table. The platform layers build their native focus chain, buddies and check-box
// behaviour from these answers and decide nothing themselves.

#include <span>
#include <string_view>
#include <vector>

#include "runtime/form.h"

namespace tunnix {

// Sliders, check boxes and push buttons can hold the focus while visible; labels, pictures
// and the controls without a window never can.
bool can_take_focus(const ControlDesc& c);

// The controls Tab visits, in order: those that can take the focus, are tab stops and have a
// tab place, by tab place (table order among equal places).
std::vector<const ControlDesc*> tab_order(std::span<const ControlDesc> controls);

// The control that has the focus when the dialog first shows: the first in the tab order.
// nullptr when no control can take it.
const ControlDesc* first_focus(std::span<const ControlDesc> controls);

// The letter a caption's "&" marks ("&&" is a plain "&"), or 0 when it marks none.
char access_key(std::string_view caption);

// What a control's access key does. A label's moves the focus to its buddy, or, without one,
// to the next control in the tab order after the label's own place (from the first again
// past the end). A check box's or push button's takes the focus and presses the control at
// once, as a click would.
struct AccessKeyAction {
    const ControlDesc* target = nullptr;  // nullptr: the key does nothing
    bool press = false;
};
AccessKeyAction access_key_action(std::span<const ControlDesc> controls, const ControlDesc& owner);

// The check box's state after the user clicks it (or presses its access key or Space): the
// greyed box becomes ticked, and from then on it toggles between ticked and cleared.
CheckState next_check_state(CheckState current);

}  // namespace tunnix
