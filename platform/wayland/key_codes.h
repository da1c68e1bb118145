#pragma once
// The compositor's input as the handlers receive it: evdev key codes to Windows virtual-key
// codes (by the key's place on a US keyboard), xkb's modifier bits to the shift mask.

#include <cstdint>

#include "runtime/form.h"

namespace tunnix::wayland {

// 0 for a key with no Windows code (the handlers do not look at it).
int16_t virtual_key_code(uint32_t evdev_key);
// mods: the depressed, latched and locked masks ORed, in the standard keymap's bit order.
ShiftKeys shift_state(uint32_t mods);

}  // namespace tunnix::wayland
