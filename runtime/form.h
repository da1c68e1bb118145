#pragma once
// A window as data: its design-time description (kept in the portable code) and the
// handlers the platform calls, one at a time, on the one UI thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace tunnix {

// A rectangle in twips (1/1440 inch).
struct TwipsRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

enum class ControlKind {
    Label,
    PictureBox,   // the icon picture (setup) or the display box (saver)
    Slider,       // horizontal, min..max, small and large step
    CheckBox,     // three states (CheckState)
    PushButton,
    MediaControl, // hidden; plays a file by name; raises on_media_done
    Timer,        // no rectangle; ticks at interval_ms while enabled
    PictureClip,  // no rectangle; never visible; holds the frame sheet
};

enum class PictureSource { None, ProgramIcon };

// A check box's state, with the numbers the settings file stores.
enum class CheckState : int16_t { Cleared = 0, Ticked = 1, Greyed = 2 };

// The keys held during a key or pointer event, one bit each.
enum class ShiftKeys : int16_t { None = 0, Shift = 1, Ctrl = 2, Alt = 4 };
// The pointer buttons held during a pointer move, one bit each.
enum class Buttons : int16_t { None = 0, Left = 1, Right = 2, Middle = 4 };

constexpr ShiftKeys operator|(ShiftKeys a, ShiftKeys b) { return ShiftKeys(int16_t(a) | int16_t(b)); }
constexpr ShiftKeys& operator|=(ShiftKeys& a, ShiftKeys b) { return a = a | b; }
constexpr bool operator&(ShiftKeys a, ShiftKeys b) { return (int16_t(a) & int16_t(b)) != 0; }
constexpr Buttons operator|(Buttons a, Buttons b) { return Buttons(int16_t(a) | int16_t(b)); }
constexpr Buttons& operator|=(Buttons& a, Buttons b) { return a = a | b; }
constexpr bool operator&(Buttons a, Buttons b) { return (int16_t(a) & int16_t(b)) != 0; }

struct FontDesc {
    std::string_view face;   // empty: the platform's dialog font
    float points = 0;
    int weight = 400;
};

struct ControlDesc {
    ControlKind kind;
    std::string_view name;
    TwipsRect rect;                  // relative to the client area (or to parent)
    std::string_view caption;        // "&" marks the access key
    int tab_index = -1;              // place in the tab order; -1: none
    std::string_view parent;         // empty: the form itself
    FontDesc font;                   // labels only; empty face: the dialog font
    PictureSource picture = PictureSource::None;
    bool visible = true;
    bool tab_stop = true;            // may take the focus through Tab
    bool is_default = false;         // pressed by Enter
    bool is_cancel = false;          // pressed by Esc
    int32_t min = 0, max = 0, small_step = 0, large_step = 0, tick_every = 0;  // sliders
    std::string_view buddy;          // a label's access key moves the focus here
    int32_t interval_ms = 0;         // timers
    bool enabled = true;             // timers
    uint32_t back_colour = 0xFFFFFFFFu;  // 0x00RRGGBB; all ones: the platform's colour
};

enum class FormFrame {
    FixedDialogNoControlBox,  // fixed dialog frame, title bar, no system menu, close, min or max box
    NoneMaximized,            // no border or title bar, maximized, covers the screen
};

struct FormDesc {
    std::string_view name;
    std::string_view caption;
    FormFrame frame;
    int32_t client_width = 0, client_height = 0;  // twips (dialogs)
    int32_t left = 0, top = 0;                    // twips: the client area's top-left on the screen
    uint32_t back_colour = 0xFFFFFFFFu;           // 0x00RRGGBB; all ones: the platform's dialog colour
    PictureSource icon = PictureSource::None;
    bool key_preview = false;
    std::span<const ControlDesc> controls;
};

class Window;

// The handlers of one form. The platform calls them on the UI thread; each runs to its end
// except where it yields or ends the program.
class Form {
public:
    virtual ~Form() = default;
    virtual const FormDesc& desc() const = 0;

    // Before the window is first shown.
    virtual void on_load(Window&) {}
    // The window is being closed from outside the program's own handlers.
    virtual void on_unload(Window&, int16_t& cancel) { (void)cancel; }
    // source: the name of the control clicked, or the form's own name.
    virtual void on_click(Window&, std::string_view source) { (void)source; }
    // key_code: the Windows virtual-key code.
    virtual void on_key_down(Window&, int16_t key_code, ShiftKeys shift) { (void)key_code, (void)shift; }
    // x, y in twips relative to the window.
    virtual void on_pointer_move(Window&, Buttons button, ShiftKeys shift, float x, float y) {
        (void)button, (void)shift, (void)x, (void)y;
    }
    virtual void on_timer(Window&, std::string_view timer) { (void)timer; }
    // The screen the window covers has a new size, and the window covers it already; the
    // runtime's screen metrics report the new size.
    virtual void on_resize(Window&) {}
    virtual void on_media_done(Window&, std::string_view control, int16_t code) { (void)control, (void)code; }
    // Another program's window took the activation from the shown window, so that keys now go
    // there. Not raised while the window is still coming up.
    virtual void on_deactivate(Window&) {}
};

}  // namespace tunnix
