/*
 * Converts Qt's keyboard and mouse input into the Windows virtual-key codes and the shift and
 * button bit masks that the form handlers receive. Keys with no matching code become 0, and any
 * modifiers or buttons outside the three mapped ones are dropped.
 */
#include "platform/qt/input_codes.h"

#include <QKeyEvent>

namespace tunnix::qt {

int16_t virtual_key_code(const QKeyEvent& event) {
    const int key = event.key();
    // Qt's codes for A to Z and 0 to 9 equal their ASCII values, which are also the virtual-key
    // codes: Key_A gives 0x41, and Key_7 gives 0x37.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return int16_t(key);
    // The function keys are consecutive in both schemes, so Key_F1 gives 0x70, and Key_F5 gives
    // 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return int16_t(0x70 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Backspace: return 0x08;
        // Backtab is Shift+Tab; the shift itself is reported through shift_state.
        case Qt::Key_Tab: case Qt::Key_Backtab: return 0x09;
        case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
        case Qt::Key_Shift: return 0x10;
        case Qt::Key_Control: return 0x11;
        case Qt::Key_Alt: case Qt::Key_AltGr: return 0x12;
        case Qt::Key_Pause: return 0x13;
        case Qt::Key_CapsLock: return 0x14;
        case Qt::Key_Escape: return 0x1B;
        case Qt::Key_Space: return 0x20;
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return 0x24;
        case Qt::Key_Left: return 0x25;
        case Qt::Key_Up: return 0x26;
        case Qt::Key_Right: return 0x27;
        case Qt::Key_Down: return 0x28;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        // Meta and the left Super key share one code, and only the right Super key has a separate
        // one.
        case Qt::Key_Meta: case Qt::Key_Super_L: return 0x5B;
        case Qt::Key_Super_R: return 0x5C;
        case Qt::Key_Menu: return 0x5D;
        default: return 0;  // no Windows code: the handlers do not look at it anyway
    }
}

ShiftKeys shift_state(Qt::KeyboardModifiers modifiers) {
    ShiftKeys state = ShiftKeys::None;
    // The Meta modifier has no bit here and is not reported.
    if (modifiers & Qt::ShiftModifier) state |= ShiftKeys::Shift;
    if (modifiers & Qt::ControlModifier) state |= ShiftKeys::Ctrl;
    if (modifiers & Qt::AltModifier) state |= ShiftKeys::Alt;
    return state;
}

Buttons button_state(Qt::MouseButtons buttons) {
    Buttons state = Buttons::None;
    // Buttons other than left, right and middle, such as back and forward, are not reported.
    if (buttons & Qt::LeftButton) state |= Buttons::Left;
    if (buttons & Qt::RightButton) state |= Buttons::Right;
    if (buttons & Qt::MiddleButton) state |= Buttons::Middle;
    return state;
}

}  // namespace tunnix::qt
