// The same key must reach the handlers with the same Windows code whichever layer runs the
// saver: X gives keysyms, the Wayland layer evdev codes, Qt its own key numbers.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <QKeyEvent>

#include <string>

#include "platform/qt/input_codes.h"
#include "platform/wayland/key_codes.h"
#include "platform/xcb/key_codes.h"

namespace tunnix {
namespace {

// One row per physical key: its code as X, the Wayland layer and Qt report it, and the one Windows
// code all three must turn it into. qt_modifiers defaults to none, and a row sets it only where
// Qt's event for that key carries a modifier, as keypad Enter's does.
struct Key {
    const char* name;
    uint32_t x_keysym;
    uint32_t evdev;
    int qt_key;
    int16_t windows;
    Qt::KeyboardModifiers qt_modifiers = Qt::NoModifier;
};

// Left and right Shift both give 0x10, and likewise both Controls give 0x11 and both Alts 0x12,
// because the layers tell the sides apart and the Windows code does not. The function keys run in
// step on both sides: F10 is F1 plus 9, so 0xFFBE + 9 = 0xFFC7 on X and 0x70 + 9 = 0x79 on
// Windows.
const Key kKeys[] = {
    {"LetterA", 'a', KEY_A, Qt::Key_A, 0x41},
    {"LetterM", 'm', KEY_M, Qt::Key_M, 0x4D},
    {"LetterZ", 'z', KEY_Z, Qt::Key_Z, 0x5A},
    {"Digit0", '0', KEY_0, Qt::Key_0, 0x30},
    {"Digit7", '7', KEY_7, Qt::Key_7, 0x37},
    {"F1", 0xFFBE, KEY_F1, Qt::Key_F1, 0x70},
    {"F10", 0xFFC7, KEY_F10, Qt::Key_F10, 0x79},
    {"F11", 0xFFC8, KEY_F11, Qt::Key_F11, 0x7A},
    {"F12", 0xFFC9, KEY_F12, Qt::Key_F12, 0x7B},
    {"F13", 0xFFCA, KEY_F13, Qt::Key_F13, 0x7C},
    {"F18", 0xFFCF, KEY_F18, Qt::Key_F18, 0x81},
    {"F24", 0xFFD5, KEY_F24, Qt::Key_F24, 0x87},
    {"Backspace", 0xFF08, KEY_BACKSPACE, Qt::Key_Backspace, 0x08},
    {"Tab", 0xFF09, KEY_TAB, Qt::Key_Tab, 0x09},
    {"Return", 0xFF0D, KEY_ENTER, Qt::Key_Return, 0x0D},
    {"KeypadEnter", 0xFF8D, KEY_KPENTER, Qt::Key_Enter, 0x0D, Qt::KeypadModifier},
    {"LeftShift", 0xFFE1, KEY_LEFTSHIFT, Qt::Key_Shift, 0x10},
    {"RightShift", 0xFFE2, KEY_RIGHTSHIFT, Qt::Key_Shift, 0x10},
    {"LeftControl", 0xFFE3, KEY_LEFTCTRL, Qt::Key_Control, 0x11},
    {"RightControl", 0xFFE4, KEY_RIGHTCTRL, Qt::Key_Control, 0x11},
    {"LeftAlt", 0xFFE9, KEY_LEFTALT, Qt::Key_Alt, 0x12},
    {"AltGr", 0xFE03, KEY_RIGHTALT, Qt::Key_AltGr, 0x12},
    {"Pause", 0xFF13, KEY_PAUSE, Qt::Key_Pause, 0x13},
    {"CapsLock", 0xFFE5, KEY_CAPSLOCK, Qt::Key_CapsLock, 0x14},
    {"Escape", 0xFF1B, KEY_ESC, Qt::Key_Escape, 0x1B},
    {"Space", ' ', KEY_SPACE, Qt::Key_Space, 0x20},
    {"PageUp", 0xFF55, KEY_PAGEUP, Qt::Key_PageUp, 0x21},
    {"PageDown", 0xFF56, KEY_PAGEDOWN, Qt::Key_PageDown, 0x22},
    {"End", 0xFF57, KEY_END, Qt::Key_End, 0x23},
    {"Home", 0xFF50, KEY_HOME, Qt::Key_Home, 0x24},
    {"Left", 0xFF51, KEY_LEFT, Qt::Key_Left, 0x25},
    {"Up", 0xFF52, KEY_UP, Qt::Key_Up, 0x26},
    {"Right", 0xFF53, KEY_RIGHT, Qt::Key_Right, 0x27},
    {"Down", 0xFF54, KEY_DOWN, Qt::Key_Down, 0x28},
    {"Insert", 0xFF63, KEY_INSERT, Qt::Key_Insert, 0x2D},
    {"Delete", 0xFFFF, KEY_DELETE, Qt::Key_Delete, 0x2E},
    {"LeftWindows", 0xFFEB, KEY_LEFTMETA, Qt::Key_Super_L, 0x5B},
    {"RightWindows", 0xFFEC, KEY_RIGHTMETA, Qt::Key_Super_R, 0x5C},
    {"Menu", 0xFF67, KEY_COMPOSE, Qt::Key_Menu, 0x5D},
    // A key none of the maps names: 0, which no handler looks at, the same on every layer.
    {"Comma", ',', KEY_COMMA, Qt::Key_Comma, 0},
};

// Exists only to run the one test below over every row of kKeys.
class KeyMaps : public ::testing::TestWithParam<Key> {};

// Each layer is checked on its own, and the streamed label names the layer that gave the wrong
// code.
TEST_P(KeyMaps, EveryLayerGivesTheKeyTheSameWindowsCode) {
    const Key& k = GetParam();
    EXPECT_EQ(xcb::virtual_key_code(k.x_keysym), k.windows) << "X";
    EXPECT_EQ(wayland::virtual_key_code(k.evdev), k.windows) << "Wayland";
    // Qt's map takes a whole event rather than a number, so a key press is built from the row's
    // key and modifiers.
    const QKeyEvent event(QEvent::KeyPress, k.qt_key, k.qt_modifiers);
    EXPECT_EQ(qt::virtual_key_code(event), k.windows) << "Qt";
}

// Each instance is named after its row, so the row names must stay unique and usable as test
// names.
INSTANTIATE_TEST_SUITE_P(Keys, KeyMaps, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<Key>& info) { return std::string(info.param.name); });

// A shifted letter is still its key: X reports the capital's keysym.
TEST(KeyMaps, AShiftedLetterIsTheLettersKeyOnX) {
    // X gives 'A' (0x41) for Shift+A rather than 'a' (0x61); both must land on the A key's code
    // 0x41.
    EXPECT_EQ(xcb::virtual_key_code('A'), 0x41);
    // Shift+Tab reaches X as its own keysym, which must still count as Tab.
    EXPECT_EQ(xcb::virtual_key_code(0xFE20), 0x09) << "Shift+Tab (ISO_Left_Tab)";
    // Qt reports Shift+Tab as Key_Backtab, which must map to Tab as well.
    EXPECT_EQ(qt::virtual_key_code(QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier)), 0x09);
}

// One row per modifier combination: the state bits of X, the xkb modifier mask of the Wayland
// layer, Qt's flags, and the ShiftKeys set all three must yield.
struct Modifiers {
    const char* name;
    uint16_t x_state;
    uint32_t xkb_mods;
    Qt::KeyboardModifiers qt;
    ShiftKeys shift;
};

// X's and xkb's bits are the core protocol's: Shift 1, Lock 2, Control 4, Mod1 (Alt) 8.
const Modifiers kModifiers[] = {
    {"None", 0, 0, Qt::NoModifier, ShiftKeys::None},
    {"Shift", 1, 1, Qt::ShiftModifier, ShiftKeys::Shift},
    {"CapsLockIsNoShift", 2, 2, Qt::NoModifier, ShiftKeys::None},
    {"Control", 4, 4, Qt::ControlModifier, ShiftKeys::Ctrl},
    {"Alt", 8, 8, Qt::AltModifier, ShiftKeys::Alt},
    {"ControlShiftAlt", 13, 13, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier,
     ShiftKeys::Shift | ShiftKeys::Ctrl | ShiftKeys::Alt},
};

class ModifierMaps : public ::testing::TestWithParam<Modifiers> {};

// Caps Lock (bit 2) is a modifier bit yet gives no shift key, and the combined row's 13 is 1 | 4 |
// 8, Shift, Control and Alt together. The results are compared as int so that EXPECT_EQ compares
// and prints plain numbers rather than ShiftKeys values.
TEST_P(ModifierMaps, EveryLayerGivesTheSameShiftBits) {
    const Modifiers& m = GetParam();
    EXPECT_EQ(int(xcb::shift_state(m.x_state)), int(m.shift)) << "X";
    EXPECT_EQ(int(wayland::shift_state(m.xkb_mods)), int(m.shift)) << "Wayland";
    EXPECT_EQ(int(qt::shift_state(m.qt)), int(m.shift)) << "Qt";
}

INSTANTIATE_TEST_SUITE_P(Modifiers, ModifierMaps, ::testing::ValuesIn(kModifiers),
                         [](const ::testing::TestParamInfo<Modifiers>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunnix
