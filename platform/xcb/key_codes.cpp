/*
 * Turns X keysyms and the state masks of X key, button and motion events into what the form's
 * handlers take: Windows-style virtual-key codes, shift bits and button bits. Each function is a
 * pure mapping with no shared state, so they can be called in any order.
 */
#include "platform/xcb/key_codes.h"

#include <xcb/xcb.h>

namespace tunnix::xcb {

// Lower-case letters give the upper-case code, so 'q' (0x71) becomes 0x51, the same as 'Q'; digits
// and upper-case letters pass through unchanged.
int16_t virtual_key_code(uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z') return int16_t(keysym - 'a' + 'A');
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) return int16_t(keysym);
    // F1 is 0xFFBE and gives 0x70; F12 is 0xFFC9 and gives 0x70 + 11 = 0x7B.
    if (keysym >= 0xFFBE && keysym <= 0xFFD5) return int16_t(0x70 + (keysym - 0xFFBE));  // F1..F24
    switch (keysym) {
        case 0xFF08: return 0x08;                 // BackSpace
        case 0xFF09: case 0xFE20: return 0x09;    // Tab, ISO_Left_Tab
        case 0xFF0D: case 0xFF8D: return 0x0D;    // Return, KP_Enter
        // Left and right modifiers share one code, so handlers cannot tell the two sides apart.
        case 0xFFE1: case 0xFFE2: return 0x10;    // Shift
        case 0xFFE3: case 0xFFE4: return 0x11;    // Control
        case 0xFFE9: case 0xFFEA: case 0xFE03: return 0x12;  // Alt, AltGr
        case 0xFF13: return 0x13;                 // Pause
        case 0xFFE5: return 0x14;                 // Caps_Lock
        case 0xFF1B: return 0x1B;                 // Escape
        case 0x0020: return 0x20;                 // space
        case 0xFF55: return 0x21;                 // Prior
        case 0xFF56: return 0x22;                 // Next
        case 0xFF57: return 0x23;                 // End
        case 0xFF50: return 0x24;                 // Home
        case 0xFF51: return 0x25;                 // Left
        case 0xFF52: return 0x26;                 // Up
        case 0xFF53: return 0x27;                 // Right
        case 0xFF54: return 0x28;                 // Down
        case 0xFF63: return 0x2D;                 // Insert
        case 0xFFFF: return 0x2E;                 // Delete
        case 0xFFEB: case 0xFFE7: return 0x5B;    // Super_L, Meta_L
        case 0xFFEC: return 0x5C;                 // Super_R
        case 0xFF67: return 0x5D;                 // Menu
        default: return 0;  // no Windows code: the handlers do not look at it anyway
    }
}

ShiftKeys shift_state(uint16_t x_state) {
    ShiftKeys state = ShiftKeys::None;
    if (x_state & XCB_MOD_MASK_SHIFT) state |= ShiftKeys::Shift;
    if (x_state & XCB_MOD_MASK_CONTROL) state |= ShiftKeys::Ctrl;
    // Only Mod1 counts as Alt; other modifier masks are dropped.
    if (x_state & XCB_MOD_MASK_1) state |= ShiftKeys::Alt;
    return state;
}

Buttons button_state(uint16_t x_state) {
    Buttons state = Buttons::None;
    // X numbers the right button 3 and the middle one 2, so the masks are crossed here on purpose.
    if (x_state & XCB_BUTTON_MASK_1) state |= Buttons::Left;
    if (x_state & XCB_BUTTON_MASK_3) state |= Buttons::Right;
    if (x_state & XCB_BUTTON_MASK_2) state |= Buttons::Middle;
    return state;
}

}  // namespace tunnix::xcb
