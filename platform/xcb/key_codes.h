#pragma once
// X keys and modifier states as the form's handlers take them: Windows virtual-key codes and
// the shift bits.

#include <cstdint>

#include "runtime/form.h"

namespace tunnix::xcb {

// The code of the key that shows this keysym unshifted; 0 where Windows has none.
int16_t virtual_key_code(uint32_t keysym);
ShiftKeys shift_state(uint16_t x_state);
Buttons button_state(uint16_t x_state);

}  // namespace tunnix::xcb
