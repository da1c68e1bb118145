#pragma once
// Qt's input as the handlers receive it: Windows virtual-key codes and the button and
// shift bit masks (shift 1, ctrl 2, alt 4; left 1, right 2, middle 4).

#include <cstdint>

#include <Qt>

#include "runtime/form.h"

class QKeyEvent;

namespace tunnix::qt {

int16_t virtual_key_code(const QKeyEvent& event);
ShiftKeys shift_state(Qt::KeyboardModifiers modifiers);
Buttons button_state(Qt::MouseButtons buttons);

}  // namespace tunnix::qt
