#include "platform/wayland/saver_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>

#include "platform/posix/media_controls.h"
#include "platform/wayland/key_codes.h"
#include "platform/wayland/round_trip.h"
#include "platform/wayland/shm_buffers.h"
#include "runtime/control_geometry.h"
#include "runtime/trace.h"
#include "runtime/units.h"
#include "saver/frame_pacer.h"
// The layer shell names a request's argument "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wlr-output-power-management-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace tunnix::wayland {

namespace {

// One of our pixels is one device pixel; a compositor reports no logical DPI, so twips are
// as at the default DPI, as on an X server that reports none.
constexpr TwipsGrid kGrid{kDefaultTwipsPerPixel, kDefaultTwipsPerPixel};

}  // namespace

struct Output;

struct SaverWindow::Impl {
    Impl(Runtime& rt, wl_display* display, posix::EventLoop& loop) : rt(rt), loop(loop), display(display) {}
    ~Impl();

    Runtime& rt;
    posix::EventLoop& loop;
    Form* form_ = nullptr;  // the form shown; set by show_modal
    Form& form() { return *form_; }
    Window* window = nullptr;
    std::function<bool()> cursor_hidden;

    wl_display* display;  // the runtime's
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    // Without the layer shell: one full-screen xdg_toplevel per output instead.
    xdg_wm_base* wm_base = nullptr;
    zxdg_output_manager_v1* xdg_outputs = nullptr;
    // Where the compositor says when an output's power goes off and on; without it every
    // output counts as on.
    zwlr_output_power_manager_v1* power_manager = nullptr;
    bool dark = false;  // every output with a surface is off
    FramePacer pacer;   // the compositor's frame callbacks pace the drawing: no refresh period
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_touch* touch = nullptr;

    std::vector<std::unique_ptr<Output>> outputs;
    Output* primary = nullptr;
    std::string wanted_output;  // TUNNIX_OUTPUT

    // The display box in the primary output's device pixels, and the part of it inside.
    PixelBox box;
    VisiblePart part;
    bool box_known = false;
    int32_t laid_out_width = -1, laid_out_height = -1;
    // Moves on whenever what lies outside the box changes: every buffer is made black again
    // before it is next shown, and shown with all of it damaged.
    uint64_t black_generation = 1;
    ShmBuffers::Buffer* drawing = nullptr;
    bool drawing_all_damaged = false;

    posix::TickTimers timers;
    std::unique_ptr<posix::MediaControls> media;  // the form's, once it is known

    PointerInput pointer_input;
    uint32_t modifiers = 0;
    Output* pointer_output = nullptr;
    uint32_t enter_serial = 0;
    bool has_entered = false;
    float last_x = 0, last_y = 0;  // the last place recorded for the form, twips

    // Input as the listeners record it, handed to the form in order once the loop acts.
    struct Input {
        enum class Kind { Key, Click, Move, Enter, Leave } kind;
        int16_t key_code = 0;
        ShiftKeys shift = ShiftKeys::None;
        float x = 0, y = 0;
        uint32_t left_output = 0;  // Leave: the output whose surface the pointer left
    };
    std::vector<Input> inputs;
    uint32_t pointer_left_output = 0;  // the output of the last surface of ours the pointer left
    // The output under the pointer went: the compositor puts the pointer elsewhere, and the
    // enter that brings it there is no move of the user's.
    bool pointer_moved_by_compositor = false;

    bool showing = false;  // show_modal has begun
    bool loaded = false;
    bool shown = false;
    bool gone = false;
    bool lost = false;
    bool acting = false;  // inside after_events

    template <class Handler>
    void deliver(Handler&& handler) {
        if (gone) return;
        handler();
    }

    // Connection. The listeners only record what the compositor says; the runtime's loop acts
    // on it after each dispatch (after_events), so no handler of the form runs inside libwayland.
    void after_events();
    void connection_lost();
    void close_from_outside();
    void went();

    // Outputs and surfaces
    void output_added(uint32_t global, uint32_t version);
    bool settle_outputs();
    void make_surface(Output& o);
    bool apply_configure(Output& o);
    void take_keyboard();
    void follow_primary(bool reconfigured = false);
    void present_black(Output& o);
    void watch_power(Output& o);
    void follow_power();
    Output* find_output(uint32_t global);
    Output* output_of(wl_surface* surface);

    int32_t device_width(const Output* o) const;
    int32_t device_height(const Output* o) const;
    void update_part();

    // Input
    // The compositor may put its own image back when the outputs change (sway does): it is
    // taken away again, with the serial of the enter that brought the pointer.
    void hide_cursor() {
        if (pointer && has_entered && cursor_hidden && cursor_hidden()) {
            wl_pointer_set_cursor(pointer, enter_serial, nullptr, 0, 0);
            cursor_due = false;
        }
    }
    bool cursor_due = false;  // entered, its image not yet taken away
    void pointer_at(Output* o, wl_fixed_t sx, wl_fixed_t sy, Input::Kind kind = Input::Kind::Move);
    void pointer_left(wl_surface* surface);
    void key(uint32_t evdev_key) {
        inputs.push_back({Input::Kind::Key, virtual_key_code(evdev_key), shift_state(modifiers)});
    }
    void click() { inputs.push_back({Input::Kind::Click}); }
    void deliver_input();
};

struct Output {
    SaverWindow::Impl* impl = nullptr;
    uint32_t global = 0;
    uint32_t version = 0;
    wl_output* wl = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    int32_t scale = 1;
    int32_t x = 0, y = 0;  // in the compositor's layout, logical pixels
    bool done = false;     // described at least once
    bool added = false;    // described for the first time, not yet acted on
    bool changed = false;  // described again, not yet acted on
    bool removed = false;  // its global is gone

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdg_surf = nullptr;  // without the layer shell
    xdg_toplevel* toplevel = nullptr;
    int32_t toplevel_width = 0, toplevel_height = 0;  // the last toplevel configure's size
    int32_t mode_width = 0, mode_height = 0;          // the output's current mode, device pixels
    uint32_t width = 0, height = 0;  // logical, as configured
    bool configured = false;
    bool fresh = false;  // a new configuration applied, not yet shown
    int32_t surface_scale = 1;
    // The compositor's latest configuration, not yet acknowledged (serial 0: a new scale only).
    // A full-screen window's size may be 0: its own choice, the output's.
    struct {
        bool due = false;
        uint32_t serial = 0, width = 0, height = 0;
    } configure;
    ShmBuffers buffers;
    wl_callback* frame = nullptr;
    bool closed = false;        // the compositor closed the surface
    wl_callback* closed_check = nullptr;
    bool closed_by_compositor = false;  // and the output is still there after a round trip
    zwlr_output_power_v1* power = nullptr;
    bool powered = true;
    bool power_changed = false;  // said, not yet acted on
    bool power_failed = false;   // the compositor will say no more: on, as without the protocol
    bool black_due = false;      // to be shown black once it is on again

    ~Output() {
        if (power) zwlr_output_power_v1_destroy(power);
        if (frame) wl_callback_destroy(frame);
        if (closed_check) wl_callback_destroy(closed_check);
        buffers.clear();
        if (layer) zwlr_layer_surface_v1_destroy(layer);
        if (toplevel) xdg_toplevel_destroy(toplevel);
        if (xdg_surf) xdg_surface_destroy(xdg_surf);
        if (surface) wl_surface_destroy(surface);
        if (xdg) zxdg_output_v1_destroy(xdg);
        if (wl) {
            if (version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(wl);
            else
                wl_output_destroy(wl);
        }
    }
};

namespace {

using Impl = SaverWindow::Impl;

// Listeners. Every event of the versions bound has a function, as libwayland requires.

void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                     const char*, int32_t) {
    auto* o = static_cast<Output*>(data);
    if (!o->xdg) o->x = x, o->y = y;
}
void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* o = static_cast<Output*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) o->mode_width = width, o->mode_height = height;
}
void output_done(void* data, wl_output*) {
    auto* o = static_cast<Output*>(data);
    if (!o->done) o->added = true;
    o->done = true;
    o->changed = true;
}
void output_scale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); }
void output_name(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name ? name : ""; }
void output_description(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {output_geometry, output_mode, output_done, output_scale, output_name,
                                            output_description};

void xdg_position(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
}
void xdg_size(void*, zxdg_output_v1*, int32_t, int32_t) {}
void xdg_done(void*, zxdg_output_v1*) {}
void xdg_name(void* data, zxdg_output_v1*, const char* name) {
    auto* o = static_cast<Output*>(data);
    if (o->name.empty() && name) o->name = name;
}
void xdg_description(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {xdg_position, xdg_size, xdg_done, xdg_name, xdg_description};

void power_mode(void* data, zwlr_output_power_v1*, uint32_t mode) {
    auto* o = static_cast<Output*>(data);
    o->powered = mode != ZWLR_OUTPUT_POWER_V1_MODE_OFF;
    o->power_changed = true;
}
void power_failed(void* data, zwlr_output_power_v1*) {
    auto* o = static_cast<Output*>(data);
    o->power_failed = true;
    o->powered = true;
    o->power_changed = true;
}
const zwlr_output_power_v1_listener kPowerListener = {power_mode, power_failed};

// Several configurations before the loop acts: the last one is acknowledged, which covers
// the earlier ones.
void layer_configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
    auto* o = static_cast<Output*>(data);
    o->configure = {true, serial, width, height};
}
void layer_closed(void* data, zwlr_layer_surface_v1*) { static_cast<Output*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener kLayerListener = {layer_configure, layer_closed};

void wm_base_ping(void*, xdg_wm_base* wm_base, uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }
const xdg_wm_base_listener kWmBaseListener = {wm_base_ping};

// The toplevel's configure comes first and this one closes it: recorded as the layer
// shell's configure is, and acknowledged by the loop.
void xdg_surface_configure(void* data, xdg_surface*, uint32_t serial) {
    auto* o = static_cast<Output*>(data);
    o->configure = {true, serial, uint32_t(std::max(0, o->toplevel_width)), uint32_t(std::max(0, o->toplevel_height))};
}
const xdg_surface_listener kXdgSurfaceListener = {xdg_surface_configure};

void toplevel_configure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto* o = static_cast<Output*>(data);
    o->toplevel_width = width;
    o->toplevel_height = height;
}
// Asked to close (a window's close button, a desktop's key): a close from outside, as the
// layer shell's closed is.
void toplevel_close(void* data, xdg_toplevel*) { static_cast<Output*>(data)->closed = true; }
void toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {toplevel_configure, toplevel_close, toplevel_bounds,
                                                 toplevel_capabilities};

void frame_done(void* data, wl_callback* callback, uint32_t) {
    auto* o = static_cast<Output*>(data);
    if (o->frame == callback) o->frame = nullptr;
    wl_callback_destroy(callback);
}
const wl_callback_listener kFrameListener = {frame_done};

// A surface closed: when the roundtrip after it finds its output still there, it was the
// compositor's own doing, not an output going away.
void closed_checked(void* data, wl_callback* callback, uint32_t) {
    auto* o = static_cast<Output*>(data);
    o->closed_check = nullptr;
    wl_callback_destroy(callback);
    o->closed_by_compositor = true;
}
const wl_callback_listener kClosedCheckListener = {closed_checked};

// Pointer
void pointer_enter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t sx,
                   wl_fixed_t sy) {
    auto* impl = static_cast<Impl*>(data);
    impl->enter_serial = serial;
    impl->has_entered = true;
    impl->cursor_due = true;
    (void)pointer;
    impl->pointer_output = impl->output_of(surface);
    // Back on one of ours: where it is now says whether it moved.
    std::erase_if(impl->inputs, [](const Impl::Input& i) { return i.kind == Impl::Input::Kind::Leave; });
    impl->pointer_at(impl->pointer_output, sx, sy, Impl::Input::Kind::Enter);
}
void pointer_leave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
    auto* impl = static_cast<Impl*>(data);
    impl->pointer_output = nullptr;
    impl->has_entered = false;
    impl->pointer_left(surface);
}
void pointer_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
    auto* impl = static_cast<Impl*>(data);
    impl->pointer_at(impl->pointer_output, sx, sy);
}
void pointer_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    auto* impl = static_cast<Impl*>(data);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        impl->pointer_input.button_pressed();
    } else if (impl->pointer_input.button_released()) {
        impl->click();
    }
}
// A wheel turn ends the saver as a click does.
void pointer_axis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t value) {
    if (value != 0) static_cast<Impl*>(data)->click();
}
const wl_pointer_listener kPointerListener = {pointer_enter, pointer_leave, pointer_motion, pointer_button,
                                              pointer_axis};

// Keyboard
void keyboard_keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { ::close(fd); }
// Keys already down when the keyboard comes to the saver: held as it started, or the press
// that woke a keyboard just joining the seat. Each is a key down.
void keyboard_enter(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
    auto* impl = static_cast<Impl*>(data);
    const auto* key = static_cast<const uint32_t*>(keys->data);
    for (size_t i = 0; i < keys->size / sizeof(uint32_t); ++i) impl->key(key[i]);
}
void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// A release counts as much as a press: the saver sees one only when the press came before it
// had the keyboard (a press it saw has ended it already).
void keyboard_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t) {
    static_cast<Impl*>(data)->key(key);
}
void keyboard_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                        uint32_t) {
    static_cast<Impl*>(data)->modifiers = depressed | latched | locked;
}
void keyboard_repeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {keyboard_keymap, keyboard_enter,     keyboard_leave,
                                                keyboard_key,    keyboard_modifiers, keyboard_repeat};

// Touch: a touch is a press, its lifting the release.
void touch_down(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
    static_cast<Impl*>(data)->pointer_input.button_pressed();
}
void touch_up(void* data, wl_touch*, uint32_t, uint32_t, int32_t) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->pointer_input.button_released()) impl->click();
}
void touch_motion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
void touch_frame(void*, wl_touch*) {}
void touch_cancel(void*, wl_touch*) {}
const wl_touch_listener kTouchListener = {touch_down, touch_up, touch_motion, touch_frame, touch_cancel};

void seat_capabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* impl = static_cast<Impl*>(data);
    const bool has_pointer = caps & WL_SEAT_CAPABILITY_POINTER;
    const bool has_keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool has_touch = caps & WL_SEAT_CAPABILITY_TOUCH;
    if (has_pointer && !impl->pointer) {
        impl->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(impl->pointer, &kPointerListener, impl);
    } else if (!has_pointer && impl->pointer) {
        wl_pointer_release(impl->pointer);
        impl->pointer = nullptr;
        impl->pointer_output = nullptr;
        impl->has_entered = false;
    }
    if (has_keyboard && !impl->keyboard) {
        impl->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(impl->keyboard, &kKeyboardListener, impl);
    } else if (!has_keyboard && impl->keyboard) {
        wl_keyboard_release(impl->keyboard);
        impl->keyboard = nullptr;
    }
    if (has_touch && !impl->touch) {
        impl->touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(impl->touch, &kTouchListener, impl);
    } else if (!has_touch && impl->touch) {
        wl_touch_release(impl->touch);
        impl->touch = nullptr;
    }
}
void seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {seat_capabilities, seat_name};

void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* impl = static_cast<Impl*>(data);
    const std::string_view which(interface);
    if (which == wl_compositor_interface.name && !impl->compositor) {
        impl->compositor_version = std::min<uint32_t>(version, 4);
        impl->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, impl->compositor_version));
    } else if (which == wl_shm_interface.name && !impl->shm) {
        impl->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (which == zwlr_layer_shell_v1_interface.name && !impl->layer_shell) {
        impl->layer_shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min<uint32_t>(version, 4)));
    } else if (which == xdg_wm_base_interface.name && !impl->wm_base) {
        impl->wm_base = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, std::min<uint32_t>(version, 2)));
        xdg_wm_base_add_listener(impl->wm_base, &kWmBaseListener, impl);
    } else if (which == zxdg_output_manager_v1_interface.name && !impl->xdg_outputs) {
        impl->xdg_outputs = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 3)));
        for (auto& o : impl->outputs) {
            if (o->xdg) continue;
            o->xdg = zxdg_output_manager_v1_get_xdg_output(impl->xdg_outputs, o->wl);
            zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
        }
    } else if (which == zwlr_output_power_manager_v1_interface.name && !impl->power_manager) {
        impl->power_manager = static_cast<zwlr_output_power_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1));
        for (auto& o : impl->outputs) impl->watch_power(*o);
    } else if (which == wl_seat_interface.name && !impl->seat) {
        impl->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 4)));
        wl_seat_add_listener(impl->seat, &kSeatListener, impl);
    } else if (which == wl_output_interface.name) {
        impl->output_added(name, version);
    }
}
void registry_global_remove(void* data, wl_registry*, uint32_t name) {
    for (auto& o : static_cast<Impl*>(data)->outputs)
        if (o->global == name) o->removed = true;
}
const wl_registry_listener kRegistryListener = {registry_global, registry_global_remove};

}  // namespace

SaverWindow::Impl::~Impl() {
    media.reset();
    outputs.clear();
    if (pointer) wl_pointer_release(pointer);
    if (keyboard) wl_keyboard_release(keyboard);
    if (touch) wl_touch_release(touch);
    if (seat) wl_seat_destroy(seat);
    if (xdg_outputs) zxdg_output_manager_v1_destroy(xdg_outputs);
    if (power_manager) zwlr_output_power_manager_v1_destroy(power_manager);
    if (layer_shell) zwlr_layer_shell_v1_destroy(layer_shell);
    if (wm_base) xdg_wm_base_destroy(wm_base);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (!lost) wl_display_flush(display);
}

// Outputs ---------------------------------------------------------------------------------------

void SaverWindow::Impl::output_added(uint32_t global, uint32_t version) {
    auto o = std::make_unique<Output>();
    o->impl = this;
    o->global = global;
    o->version = std::min<uint32_t>(version, 4);
    o->wl = static_cast<wl_output*>(wl_registry_bind(registry, global, &wl_output_interface, o->version));
    wl_output_add_listener(o->wl, &kOutputListener, o.get());
    if (xdg_outputs) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_outputs, o->wl);
        zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
    }
    watch_power(*o);
    outputs.push_back(std::move(o));
}

void SaverWindow::Impl::watch_power(Output& o) {
    if (o.power || !power_manager) return;
    o.power = zwlr_output_power_manager_v1_get_output_power(power_manager, o.wl);
    zwlr_output_power_v1_add_listener(o.power, &kPowerListener, &o);
}

// An output whose power is off is drawn on no more; when every output is, the form's timers
// slow down until one comes on, when the next tick is due at once.
void SaverWindow::Impl::follow_power() {
    for (auto& o : outputs) {
        if (!o->power_changed) continue;
        o->power_changed = false;
        if (o->power_failed && o->power) {
            zwlr_output_power_v1_destroy(o->power);
            o->power = nullptr;
        }
        if (!shown) continue;
        trace("wayland: output " + o->name + (o->powered ? " is on: drawn on again" : " is off: nothing drawn on it"));
        if (o->powered && o->black_due) present_black(*o);
    }
    const bool now_dark =
        std::any_of(outputs.begin(), outputs.end(), [](const auto& o) { return o->surface; }) &&
        std::none_of(outputs.begin(), outputs.end(), [](const auto& o) { return o->surface && o->powered; });
    if (now_dark == dark || !shown) return;
    dark = now_dark;
    pacer.set_display_on(!dark);
    timers.slow_to(dark ? kDisplayOffIntervalMs : 0);
    trace(dark ? "wayland: every output is off: drawing stops, the timer slowed to " +
                     std::to_string(kDisplayOffIntervalMs) + " ms"
               : std::string("wayland: an output is on: drawing starts"));
}

// Acts on what the outputs and surfaces said: outputs gone, surfaces closed, outputs new or
// changed, configurations to acknowledge; then the primary output is followed. False when the
// saver has gone (closed by the compositor).
bool SaverWindow::Impl::settle_outputs() {
    bool output_lost = false;
    for (auto it = outputs.begin(); it != outputs.end();) {
        Output* o = it->get();
        if (!o->removed) {
            ++it;
            continue;
        }
        trace("wayland: output " + o->name + " removed");
        if (pointer_output == o) pointer_output = nullptr;
        if (drawing && drawing->owner == &o->buffers) drawing = nullptr;
        if (primary == o) primary = nullptr;
        if (o->global == pointer_left_output) pointer_moved_by_compositor = true;
        output_lost = output_lost || o->surface;
        it = outputs.erase(it);
    }
    // Before the saver is shown the outputs are only counted.
    if (!showing || gone) return !gone;
    for (auto& o : outputs) {
        if (o->closed_by_compositor) {
            trace("wayland: the compositor closed the saver's surface on " + o->name);
            close_from_outside();
            return false;
        }
        if (o->closed && !o->closed_check && o->surface) {
            o->closed_check = wl_display_sync(display);
            wl_callback_add_listener(o->closed_check, &kClosedCheckListener, o.get());
        }
    }
    for (auto& o : outputs) {
        if (!o->changed) continue;
        o->changed = false;
        if (o->added && shown) trace("wayland: output " + o->name + " added");
        o->added = false;
        if (!o->surface) {
            make_surface(*o);
        } else if (o->configured && o->scale != o->surface_scale && !o->configure.due) {
            // A new scale: the same surface in more or fewer device pixels (a full-screen
            // window that chose its size chooses it again from the output's mode).
            if (o->toplevel)
                o->configure = {true, 0, uint32_t(std::max(0, o->toplevel_width)),
                                uint32_t(std::max(0, o->toplevel_height))};
            else
                o->configure = {true, 0, o->width, o->height};
        }
    }
    bool any_configured = false;
    for (auto& o : outputs) {
        if (!o->configure.due || (!o->layer && !o->xdg_surf)) continue;
        o->configure.due = false;
        if (apply_configure(*o)) o->fresh = any_configured = true;
    }
    follow_primary(primary && primary->fresh);
    for (auto& o : outputs) {
        if (o->fresh && o.get() != primary && shown) present_black(*o);
        o->fresh = false;
    }
    if (any_configured || cursor_due) hide_cursor();
    if (output_lost) take_keyboard();
    return true;
}

Output* SaverWindow::Impl::find_output(uint32_t global) {
    for (auto& o : outputs)
        if (o->global == global) return o.get();
    return nullptr;
}

Output* SaverWindow::Impl::output_of(wl_surface* surface) {
    for (auto& o : outputs)
        if (o->surface == surface) return o.get();
    return nullptr;
}

int32_t SaverWindow::Impl::device_width(const Output* o) const {
    return o && o->configured ? int32_t(o->width) * o->surface_scale : 0;
}

int32_t SaverWindow::Impl::device_height(const Output* o) const {
    return o && o->configured ? int32_t(o->height) * o->surface_scale : 0;
}

void SaverWindow::Impl::make_surface(Output& o) {
    if (o.surface || gone) return;
    o.surface = wl_compositor_create_surface(compositor);
    if (!layer_shell) {
        // A full-screen window on this output: what a compositor without the layer shell
        // puts above its panels, as long as it has the focus.
        o.xdg_surf = xdg_wm_base_get_xdg_surface(wm_base, o.surface);
        xdg_surface_add_listener(o.xdg_surf, &kXdgSurfaceListener, &o);
        o.toplevel = xdg_surface_get_toplevel(o.xdg_surf);
        xdg_toplevel_add_listener(o.toplevel, &kToplevelListener, &o);
        xdg_toplevel_set_title(o.toplevel, std::string(form().desc().caption).c_str());
        xdg_toplevel_set_app_id(o.toplevel, "tunnix");
        xdg_toplevel_set_fullscreen(o.toplevel, o.wl);
        wl_surface_commit(o.surface);
        return;
    }
    o.layer = zwlr_layer_shell_v1_get_layer_surface(layer_shell, o.surface, o.wl, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                    "tunnix");
    zwlr_layer_surface_v1_set_anchor(o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(o.layer, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer, 1);  // exclusive
    zwlr_layer_surface_v1_add_listener(o.layer, &kLayerListener, &o);
    wl_surface_commit(o.surface);
}

// False when there is nothing new to show: no size, or a full-screen window's same size again.
bool SaverWindow::Impl::apply_configure(Output& o) {
    uint32_t width = o.configure.width, height = o.configure.height;
    if (o.xdg_surf) {
        if (o.configure.serial != 0) xdg_surface_ack_configure(o.xdg_surf, o.configure.serial);
        // No size: the window's own choice, which for a full-screen one is the output's.
        const int32_t scale = std::max(1, o.scale);
        if (width == 0) width = uint32_t(std::max(0, o.mode_width / scale));
        if (height == 0) height = uint32_t(std::max(0, o.mode_height / scale));
        // The focus coming and going configures the window again at the same size: nothing to
        // draw anew. The next commit carries the answer; on the primary output the next frame
        // makes it, elsewhere nothing would.
        if (o.configured && width == o.width && height == o.height && o.scale == o.surface_scale) {
            if (shown && !o.frame && &o != primary) present_black(o);
            return false;
        }
    } else if (o.configure.serial != 0) {
        zwlr_layer_surface_v1_ack_configure(o.layer, o.configure.serial);
    }
    // Anchored to every edge: the layer shell always says a size.
    if (width == 0 || height == 0) return false;
    o.width = width;
    o.height = height;
    o.configured = true;
    if (o.surface_scale != o.scale && compositor_version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(o.surface, o.scale);
        o.surface_scale = o.scale;
    }
    if (!o.buffers.ensure(shm, device_width(&o), device_height(&o))) return false;
    if (wl_region* opaque = wl_compositor_create_region(compositor)) {
        wl_region_add(opaque, 0, 0, int32_t(o.width), int32_t(o.height));
        wl_surface_set_opaque_region(o.surface, opaque);
        wl_region_destroy(opaque);
    }
    return true;
}

// When the surface holding the exclusive keyboard goes with its output, sway hands the keyboard
// to none of the saver's other surfaces, and keys would reach nothing. Asking for it again on
// each surface left gives it back.
void SaverWindow::Impl::take_keyboard() {
    for (auto& o : outputs) {
        if (!o->layer || !o->configured) continue;
        zwlr_layer_surface_v1_set_keyboard_interactivity(o->layer, 1);  // exclusive
        wl_surface_commit(o->surface);
    }
}

// The primary output is TUNNIX_OUTPUT's when there is one of that name, else the first the
// compositor told of. When it changes, or its size does, the box is laid out again for it.
// reconfigured: the primary output's surface has a new configuration to show.
void SaverWindow::Impl::follow_primary(bool reconfigured) {
    Output* chosen = nullptr;
    if (!wanted_output.empty())
        for (auto& o : outputs)
            if (o->done && o->name == wanted_output) chosen = o.get();
    if (!chosen)
        for (auto& o : outputs)
            if (o->done) {
                chosen = o.get();
                break;
            }
    const bool changed = chosen != primary;
    if (changed) {
        Output* old = primary;
        primary = chosen;
        drawing = nullptr;
        ++black_generation;
        trace("wayland: primary output " + (chosen ? chosen->name : std::string("(none)")));
        if (old && shown) present_black(*old);
    }
    const int32_t w = device_width(primary), h = device_height(primary);
    const bool resized = loaded && (w != laid_out_width || h != laid_out_height);
    update_part();
    if (resized) {
        laid_out_width = w;
        laid_out_height = h;
        ++black_generation;
        deliver([&] { form().on_resize(*window); });
    }
    if ((changed || resized || reconfigured) && primary && shown) present_black(*primary);
}

void SaverWindow::Impl::update_part() {
    part = box_known ? visible_part(box, device_width(primary), device_height(primary)) : VisiblePart{};
}

// Shows the output black (the primary one with the box black too until the next tick draws
// it), as the first picture of a surface and after each new size.
void SaverWindow::Impl::present_black(Output& o) {
    if (!o.configured || o.buffers.empty() || gone) return;
    o.black_due = !o.powered;
    if (o.black_due) return;
    ShmBuffers::Buffer* b = o.buffers.free_buffer();
    if (!b) return;  // the compositor holds every buffer: it shows the last one still
    // A buffer never drawn in is black already: filling it again would only cost the start.
    if (!b->blank) std::fill_n(b->pixels, size_t(o.buffers.width()) * size_t(o.buffers.height()), 0u);
    b->blank = true;
    // Black now but not for the current layout's box: made black again before a frame goes in.
    b->black_generation = 0;
    wl_surface_attach(o.surface, b->buffer, 0, 0);
    wl_surface_damage(o.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(o.surface);
    b->busy = true;
}

// Input ---------------------------------------------------------------------------------------

void SaverWindow::Impl::pointer_at(Output* o, wl_fixed_t sx, wl_fixed_t sy, Input::Kind kind) {
    // Where the pointer is in the primary output's device pixels, whichever output it is on.
    const Output* p = primary ? primary : o;
    const double scale = p ? p->surface_scale : 1;
    const double lx = (o ? o->x : 0) - (p ? p->x : 0) + wl_fixed_to_double(sx);
    const double ly = (o ? o->y : 0) - (p ? p->y : 0) + wl_fixed_to_double(sy);
    const float x = float(std::floor(lx * scale)) * kGrid.x;
    const float y = float(std::floor(ly * scale)) * kGrid.y;
    pointer_input.reported();
    last_x = x;
    last_y = y;
    inputs.push_back({kind, 0, shift_state(modifiers), x, y});
}

// Another client's surface above the saver's (one on the overlay layer too) takes the pointer
// from it, and the saver hears nothing more of it while it moves there: the leave itself is
// the move, told to the form as one of a pixel. An enter on one of the saver's own surfaces
// before the loop acts takes its place.
void SaverWindow::Impl::pointer_left(wl_surface* surface) {
    const Output* o = output_of(surface);
    if (!o) return;  // a surface of ours already destroyed
    pointer_left_output = o->global;
    inputs.push_back({Input::Kind::Leave, 0, shift_state(modifiers), last_x + kDefaultTwipsPerPixel, last_y, o->global});
}

void SaverWindow::Impl::deliver_input() {
    std::vector<Input> now;
    now.swap(inputs);
    for (const Input& i : now) {
        if (gone) return;
        switch (i.kind) {
        case Input::Kind::Key:
            form().on_key_down(*window, i.key_code, i.shift);
            break;
        case Input::Kind::Click:
            form().on_click(*window, form().desc().name);
            break;
        case Input::Kind::Leave: {
            // Not when the surface left went with its output, or was closed: the pointer did
            // not move.
            const Output* o = find_output(i.left_output);
            if (o && o->surface && !o->closed) form().on_pointer_move(*window, Buttons::None, i.shift, i.x, i.y);
            break;
        }
        case Input::Kind::Enter:
            if (tracing()) trace("wayland: the pointer is on the saver's surface");
            // Not the user's move: it is not told; the user's next one ends the saver, as any
            // move does.
            if (pointer_moved_by_compositor) {
                pointer_moved_by_compositor = false;
                break;
            }
            form().on_pointer_move(*window, Buttons::None, i.shift, i.x, i.y);
            break;
        case Input::Kind::Move:
            form().on_pointer_move(*window, Buttons::None, i.shift, i.x, i.y);
            break;
        }
    }
}

// The loop ---------------------------------------------------------------------------------------

void SaverWindow::Impl::connection_lost() {
    if (lost) return;
    lost = true;
    const int error = wl_display_get_error(display);
    trace(std::string("wayland: the connection to the compositor is gone") +
          (error ? std::string(" (") + std::strerror(error) + ")" : std::string()));
    close_from_outside();
}

void SaverWindow::Impl::close_from_outside() {
    if (gone) return;
    int16_t cancel = 0;
    deliver([&] { form().on_unload(*window, cancel); });
    // A window with no compositor behind it cannot stay.
    if (cancel != 0 && !lost) return;
    went();
}

void SaverWindow::Impl::went() {
    if (gone) return;
    gone = true;
    timers.stop();
    drawing = nullptr;
    for (auto& o : outputs) {
        if (o->layer) zwlr_layer_surface_v1_destroy(o->layer), o->layer = nullptr;
        if (o->toplevel) xdg_toplevel_destroy(o->toplevel), o->toplevel = nullptr;
        if (o->xdg_surf) xdg_surface_destroy(o->xdg_surf), o->xdg_surf = nullptr;
        if (o->surface) wl_surface_destroy(o->surface), o->surface = nullptr;
    }
    if (!lost) wl_display_flush(display);
}

void SaverWindow::Impl::after_events() {
    if (acting || lost || gone) return;
    acting = true;
    // Input waits for the form to be loaded: it has no handlers to run before.
    if (settle_outputs()) {
        follow_power();
        if (loaded) deliver_input();
    }
    acting = false;
}

// SaverWindow ---------------------------------------------------------------------------------

std::unique_ptr<SaverWindow> SaverWindow::open(Runtime& rt, wl_display* display, posix::EventLoop& loop,
                                               std::function<bool()> cursor_hidden, std::string_view at,
                                               std::string* why, Refusal* refusal) {
    auto impl = std::make_unique<Impl>(rt, display, loop);
    impl->cursor_hidden = std::move(cursor_hidden);
    impl->registry = wl_display_get_registry(impl->display);
    wl_registry_add_listener(impl->registry, &kRegistryListener, impl.get());
    // The globals, then what each output and the seat say of themselves.
    for (int turn = 0; turn < 2; ++turn) {
        switch (round_trip(impl->display, kStartAnswerTime)) {
            case Answer::Answered:
                continue;
            case Answer::Silent:
                *why = "the compositor at " + std::string(at) + " did not answer within " +
                       std::to_string(kStartAnswerTime.count() / 1000) + " s";
                *refusal = Refusal::Silent;
                return nullptr;
            case Answer::Gone:
                *why = "the compositor went away while it was asked what it offers";
                *refusal = Refusal::Gone;
                return nullptr;
        }
    }
    if (!impl->layer_shell && !impl->wm_base) {
        *why = "the compositor offers neither the layer shell (zwlr_layer_shell_v1) nor xdg-shell";
        *refusal = Refusal::NoLayerShell;
        return nullptr;
    }
    if (!impl->layer_shell) trace("wayland: the compositor offers no layer shell (zwlr_layer_shell_v1): full-screen windows");
    if (!impl->compositor || !impl->shm) {
        *why = "the compositor offers no wl_compositor or no wl_shm";
        *refusal = Refusal::NoSurfaces;
        return nullptr;
    }
    if (const char* wanted = std::getenv("TUNNIX_OUTPUT")) {
        impl->wanted_output = wanted;
        const bool named = std::any_of(impl->outputs.begin(), impl->outputs.end(),
                                       [&](const auto& o) { return o->name == impl->wanted_output; });
        if (!named) trace("wayland: TUNNIX_OUTPUT names no output (" + impl->wanted_output + "): the first is the primary");
    }
    return std::unique_ptr<SaverWindow>(new SaverWindow(std::move(impl)));
}

SaverWindow::SaverWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->window = this;
}

SaverWindow::~SaverWindow() = default;

int32_t SaverWindow::screen_width() const { return impl_->device_width(impl_->primary); }
int32_t SaverWindow::screen_height() const { return impl_->device_height(impl_->primary); }

void SaverWindow::load(Form& form) {
    Impl& d = *impl_;
    d.form_ = &form;
    d.media = std::make_unique<posix::MediaControls>(form.desc(), d.loop);
    for (const ControlDesc& c : d.form().desc().controls) {
        if (c.kind == ControlKind::Timer) {
            const std::string name(c.name);
            d.timers.add(name, c.interval_ms, c.enabled, [&d, name] { d.deliver([&] { d.form().on_timer(*d.window, name); }); });
        } else if (is_display_box(&c) && !d.box_known) {
            d.box = kGrid.to_pixels(c.rect);
            d.box_known = true;
        }
    }
    d.showing = true;
    // Every output gets its surface, and the primary one's size is known before on_load lays
    // the box out.
    for (auto& o : d.outputs)
        if (o->done) d.make_surface(*o);
    if (const Answer answer = round_trip(d.display, kStartAnswerTime); answer != Answer::Answered) {
        if (answer == Answer::Silent) trace("wayland: the compositor did not configure the saver's surfaces in time");
        d.connection_lost();
        return;
    }
    d.after_events();
    if (d.gone) return;
    d.laid_out_width = d.device_width(d.primary);
    d.laid_out_height = d.device_height(d.primary);
    d.update_part();
    trace(std::string("wayland: the saver ") + (d.layer_shell ? "on the layer shell, " : "in full-screen windows, ") +
          std::to_string(d.outputs.size()) + " output(s), primary " +
          (d.primary ? d.primary->name : std::string("(none)")) + " " + std::to_string(screen_width()) + "x" +
          std::to_string(screen_height()));
    d.loaded = true;
    d.deliver([&] { d.form().on_load(*this); });
}

void SaverWindow::show() {
    Impl& d = *impl_;
    if (d.gone || !d.loaded) return;
    d.shown = true;
    for (auto& o : d.outputs) d.present_black(*o);
    d.timers.start();
    d.follow_power();
}

bool SaverWindow::gone() const { return impl_->gone; }
bool SaverWindow::lost() const { return impl_->lost; }
void SaverWindow::after_events() { impl_->after_events(); }
void SaverWindow::connection_lost() { impl_->connection_lost(); }
posix::TickTimers& SaverWindow::timers() { return impl_->timers; }
void SaverWindow::close_request() { impl_->close_from_outside(); }

void SaverWindow::media_done(const std::string& control, int16_t code) {
    Impl& d = *impl_;
    d.deliver([&] { d.form().on_media_done(*this, control, code); });
}

bool SaverWindow::on_layer_shell() const { return impl_->layer_shell != nullptr; }

BoxGeometry SaverWindow::control_geometry(std::string_view control) {
    Impl& d = *impl_;
    const ControlDesc* c = find_control(d.form().desc(), control);
    if (!c) return {};
    if (is_display_box(c)) return kGrid.to_twips(d.box);
    return {float(c->rect.left), float(c->rect.top), float(c->rect.width), float(c->rect.height)};
}

void SaverWindow::set_control_geometry(std::string_view control, BoxGeometry twips) {
    Impl& d = *impl_;
    for (const ControlDesc& c : d.form().desc().controls) {
        if (c.name != control || !is_display_box(&c)) continue;
        d.box = kGrid.to_pixels(twips);
        d.box_known = true;
        ++d.black_generation;
        d.drawing = nullptr;
        d.update_part();
        return;
    }
}

bool SaverWindow::frame_wanted(std::string_view) {
    Impl& d = *impl_;
    if (d.dark) trace("wayland: a tick while every output is off: nothing drawn");
    const Output* p = d.primary;
    // Shown only on a primary output that is on and has taken the last frame.
    if (!p || !p->powered || p->frame) return false;
    return d.pacer.frame_wanted(std::chrono::steady_clock::now());
}

Surface SaverWindow::picture_surface(std::string_view) {
    Impl& d = *impl_;
    d.drawing = nullptr;
    Output* p = d.primary;
    // A frame the compositor cannot show yet is not drawn: the tick only moves the index on.
    if (!d.shown || d.gone || !p || !p->configured || p->frame || d.part.empty() || p->buffers.empty()) return {};
    ShmBuffers::Buffer* b = p->buffers.free_buffer();
    if (!b) return {};
    d.drawing_all_damaged = b->black_generation != d.black_generation;
    if (d.drawing_all_damaged) {
        if (!b->blank) std::fill_n(b->pixels, size_t(p->buffers.width()) * size_t(p->buffers.height()), 0u);
        b->black_generation = d.black_generation;
    }
    b->blank = false;
    d.drawing = b;
    Surface s;
    s.stride = p->buffers.width();
    s.pixels = b->pixels + std::ptrdiff_t(d.part.top) * s.stride + d.part.left;
    s.width = d.part.width;
    s.height = d.part.height;
    s.origin_x = d.part.origin_x;
    s.origin_y = d.part.origin_y;
    return s;
}

void SaverWindow::repaint(std::string_view) {
    Impl& d = *impl_;
    ShmBuffers::Buffer* b = d.drawing;
    d.drawing = nullptr;
    Output* p = d.primary;
    if (!b || !p || b->owner != &p->buffers || d.gone) return;
    wl_surface_attach(p->surface, b->buffer, 0, 0);
    if (d.drawing_all_damaged || d.compositor_version < WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage(p->surface, 0, 0, INT32_MAX, INT32_MAX);
    else
        wl_surface_damage_buffer(p->surface, d.part.left, d.part.top, d.part.width, d.part.height);
    p->frame = wl_surface_frame(p->surface);
    wl_callback_add_listener(p->frame, &kFrameListener, p);
    wl_surface_commit(p->surface);
    b->busy = true;
    wl_display_flush(d.display);
}

void SaverWindow::set_timer_interval(std::string_view timer, int32_t interval_ms) {
    impl_->timers.set_interval(timer, interval_ms);
}

void SaverWindow::set_media_file_name(std::string_view control, std::string_view path) {
    if (impl_->media) impl_->media->set_file_name(control, path);
}

void SaverWindow::media_command(std::string_view control, MediaCommand command) {
    if (impl_->media) impl_->media->command(control, command);
}

}  // namespace tunnix::wayland
