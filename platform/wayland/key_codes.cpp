/*
 * Translates the compositor's keyboard input into what the form's key handler takes. An evdev key
 * code becomes a Windows virtual-key code: letter rows by table, digit and function-key runs by
 * offset, the rest by a switch. xkb modifier bits become the shift mask.
 */
#include "platform/wayland/key_codes.h"

#include <linux/input-event-codes.h>

namespace tunnix::wayland {

int16_t virtual_key_code(uint32_t key) {
    // The letter rows, in evdev's order.
    static constexpr struct {
        uint32_t first;
        const char* letters;
    } kRows[] = {{KEY_Q, "QWERTYUIOP"}, {KEY_A, "ASDFGHJKL"}, {KEY_Z, "ZXCVBNM"}};
    // Each row's letters have consecutive evdev codes, so the letter's index is the offset: KEY_W
    // is KEY_Q + 1 and yields 'W'.
    for (const auto& row : kRows)
        for (uint32_t i = 0; row.letters[i]; ++i)
            if (key == row.first + i) return int16_t(row.letters[i]);
    if (key >= KEY_1 && key <= KEY_9) return int16_t('1' + (key - KEY_1));
    // KEY_0 follows KEY_9 in evdev's numbering, but '0' comes before '1', so it falls outside the
    // run above.
    if (key == KEY_0) return '0';
    // KEY_F3 is KEY_F1 + 2, which gives 0x72.
    if (key >= KEY_F1 && key <= KEY_F10) return int16_t(0x70 + (key - KEY_F1));
    if (key >= KEY_F13 && key <= KEY_F24) return int16_t(0x7C + (key - KEY_F13));
    switch (key) {
        // F11 and F12 do not follow F10 in evdev's numbering, so they are listed apart.
        case KEY_F11: return 0x7A;
        case KEY_F12: return 0x7B;
        case KEY_BACKSPACE: return 0x08;
        case KEY_TAB: return 0x09;
        case KEY_ENTER: case KEY_KPENTER: return 0x0D;
        case KEY_LEFTSHIFT: case KEY_RIGHTSHIFT: return 0x10;
        case KEY_LEFTCTRL: case KEY_RIGHTCTRL: return 0x11;
        case KEY_LEFTALT: case KEY_RIGHTALT: return 0x12;
        case KEY_PAUSE: return 0x13;
        case KEY_CAPSLOCK: return 0x14;
        case KEY_ESC: return 0x1B;
        case KEY_SPACE: return 0x20;
        case KEY_PAGEUP: return 0x21;
        case KEY_PAGEDOWN: return 0x22;
        case KEY_END: return 0x23;
        case KEY_HOME: return 0x24;
        case KEY_LEFT: return 0x25;
        case KEY_UP: return 0x26;
        case KEY_RIGHT: return 0x27;
        case KEY_DOWN: return 0x28;
        case KEY_INSERT: return 0x2D;
        case KEY_DELETE: return 0x2E;
        case KEY_LEFTMETA: return 0x5B;
        case KEY_RIGHTMETA: return 0x5C;
        case KEY_COMPOSE: return 0x5D;
        default: return 0;
    }
}

ShiftKeys shift_state(uint32_t mods) {
    // Shift, Lock, Control, Mod1 (Alt): the first bits of every standard keymap.
    ShiftKeys state = ShiftKeys::None;
    // Bit 2 (Lock) is not read, so Caps Lock alone gives None, and mods 0x5 gives Shift and Ctrl.
    if (mods & 1u) state |= ShiftKeys::Shift;
    if (mods & 4u) state |= ShiftKeys::Ctrl;
    if (mods & 8u) state |= ShiftKeys::Alt;
    return state;
}

}  // namespace tunnix::wayland
