#include "platform/xcb/saver_window.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/xcb/key_codes.h"
#include "platform/xcb/xcb_runtime.h"
#include "runtime/control_geometry.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::xcb {

namespace {

constexpr uint32_t kInputEvents = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                                  XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
constexpr uint16_t kPointerGrabEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
constexpr auto kGrabRetry = std::chrono::milliseconds(20);
// Another program that keeps itself on top too would have the two raise each other without
// end: past this many raises a second, the saver raises itself at most this often.
constexpr size_t kRaisesPerSecond = 20;

uint32_t back_pixel(uint32_t rgb) { return rgb == 0xFFFFFFFFu ? 0 : rgb & 0xFFFFFFu; }

}  // namespace

SaverWindow::SaverWindow(XcbRuntime& rt, Form& form, xcb_window_t owner, PixelArea area)
    : rt_(rt),
      x_(rt.display()),
      c_(rt.display().connection()),
      form_(form),
      owner_(owner),
      twips_per_pixel_x_(rt.twips_per_pixel_x()),
      twips_per_pixel_y_(rt.twips_per_pixel_y()),
      plain_geometry_(form.desc(), {twips_per_pixel_x_, twips_per_pixel_y_}) {
    if (owner_ == 0) {
        const Monitors monitors = x_.monitors();
        area_ = monitors.primary;
        covered_ = cover_areas(monitors);
        rt_.set_screen_size(area_.width, area_.height);
        wm_protocols_ = x_.atom("WM_PROTOCOLS");
        wm_delete_ = x_.atom("WM_DELETE_WINDOW");
        window_ = make_window(x_.root(), area_, true, true);
    } else {
        area_ = {0, 0, std::max(1, area.width), std::max(1, area.height)};
        window_ = make_window(owner_, {0, 0, area_.width, area_.height}, false, false);
    }
    frame_ = std::make_unique<ShmFrame>(c_, window_);

    for (const ControlDesc& c : form_.desc().controls) {
        if (tunnix::is_display_box(&c) && box_.width == 0 && box_.height == 0)
            box_ = TwipsGrid{twips_per_pixel_x_, twips_per_pixel_y_}.to_pixels(c.rect);
        if (c.kind == ControlKind::Timer) {
            Timer t;
            t.interval = std::chrono::milliseconds(std::max(0, c.interval_ms));
            t.active = false;
            const std::string name(c.name);
            t.tick = [this, name] { deliver([&] { form_.on_timer(*this, name); }); };
            timers_.emplace(name, std::move(t));
        } else if (c.kind == ControlKind::MediaControl) {
            media_.emplace(std::string(c.name), nullptr);
        }
    }
    update_surface();
}

SaverWindow::~SaverWindow() {
    // A player's destructor joins its threads: no completion is posted after it returns.
    media_.clear();
    frame_.reset();
    for (xcb_window_t cover : covers_) xcb_destroy_window(c_, cover);
    if (window_) xcb_destroy_window(c_, window_);
    xcb_flush(c_);
}

std::vector<PixelArea> SaverWindow::cover_areas(const Monitors& monitors) {
    // One cover under the window, over the whole root: the other monitors and whatever of the
    // screen no monitor shows.
    if (monitors.primary == monitors.screen) return {};
    return {monitors.screen};
}

xcb_window_t SaverWindow::make_window(xcb_window_t parent, const PixelArea& area, bool top_level, bool takes_focus) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t back = back_pixel(form_.desc().back_colour);
    // Values in the order of their bits: background, override-redirect, events, cursor.
    uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    uint32_t values[4] = {back, 0, 0, 0};
    size_t n = 1;
    if (top_level) {
        // No window manager places, frames or stacks the saver's windows: each sits exactly on
        // what it covers, above everything, whichever manager runs.
        mask |= XCB_CW_OVERRIDE_REDIRECT;
        values[n++] = 1;
        values[n++] = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | kInputEvents;
        if (rt_.pointer_blank()) {
            mask |= XCB_CW_CURSOR;
            values[n++] = x_.blank_cursor();
        }
    } else {
        // The owner keeps the input: none is selected here, so it goes on to the owner.
        values[n++] = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    }
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, int16_t(area.x), int16_t(area.y), uint16_t(area.width),
                      uint16_t(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
    if (!top_level) return w;

    const std::string_view caption = form_.desc().caption;
    x_.set_text(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, caption);
    x_.set_text(w, x_.atom("_NET_WM_NAME"), x_.atom("UTF8_STRING"), caption);
    x_.set_text(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string_view("tunnix\0Tunnix\0", 14));
    // A close request (WM_DELETE_WINDOW) is still taken, from whoever sends it.
    const uint32_t protocols[] = {wm_delete_};
    x_.set_values(w, wm_protocols_, XCB_ATOM_ATOM, protocols, 1);
    // Covers never take the focus.
    const uint32_t hints[9] = {1, takes_focus ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0};
    x_.set_values(w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints, 9);
    const uint32_t pid[] = {uint32_t(::getpid())};
    x_.set_values(w, x_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, pid, 1);
    return w;
}

void SaverWindow::load() {
    deliver([&] { form_.on_load(*this); });
}

void SaverWindow::show() {
    if (gone_) return;
    if (owner_ == 0) {
        make_covers(covered_);
        for (xcb_window_t cover : covers_) xcb_map_window(c_, cover);
        x_.watch_monitors();
        // The root's size, and every window mapped or restacked beside ours.
        const uint32_t root_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, x_.root(), XCB_CW_EVENT_MASK, &root_events);
    }
    xcb_map_window(c_, window_);
    if (owner_ == 0) {
        raise();
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        try_grab();
        // The server may refuse a grab while the window is not yet viewable (a window manager
        // maps it later), or while another client holds one for a moment: ask again.
        if (!keyboard_grabbed_ || !pointer_grabbed_) {
            grab_retry_ = true;
            add_timer(int32_t(kGrabRetry.count()), [this] {
                if (grab_retry_) try_grab();
            });
        }
        // The first report is made at once (pointer_input.h), ahead of the first tick.
        first_pointer_report();
    }
    shown_ = true;
    const Clock::time_point now = Clock::now();
    for (const ControlDesc& c : form_.desc().controls) {
        if (c.kind != ControlKind::Timer || !c.enabled) continue;
        if (auto it = timers_.find(c.name); it != timers_.end()) {
            it->second.active = true;
            it->second.next = now + it->second.interval;
        }
    }
    xcb_flush(c_);
}

void SaverWindow::raise() {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t cover : covers_) xcb_configure_window(c_, cover, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

bool SaverWindow::ours(xcb_window_t w) const {
    return w == window_ || std::find(covers_.begin(), covers_.end(), w) != covers_.end();
}

bool SaverWindow::another_saver(xcb_window_t w) {
    // Another copy's windows (one under another user, or on its way out) are left above ours
    // rather than fought over.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 8), nullptr);
    bool same = false;
    if (r && r->format == 8) {
        const std::string_view cls(static_cast<const char*>(xcb_get_property_value(r)),
                                   size_t(xcb_get_property_value_length(r)));
        same = cls.substr(0, cls.find('\0')) == "tunnix";
    }
    std::free(r);
    return same;
}

void SaverWindow::keep_on_top() {
    if (!restack_check_ || gone_ || owner_ != 0) return;
    const Clock::time_point now = Clock::now();
    while (!raises_.empty() && now - raises_.front() >= std::chrono::seconds(1)) raises_.pop_front();
    if (raises_.size() >= kRaisesPerSecond) return;  // checked again on a later turn of the loop
    restack_check_ = false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, x_.root()), nullptr);
    if (!tree) return;
    // Children from the bottom up: above the lowest of ours, only ours (or another copy's).
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    int lowest = count;
    for (int i = 0; i < count && lowest == count; ++i)
        if (ours(children[i])) lowest = i;
    std::vector<xcb_window_t> above;
    for (int i = lowest + 1; i < count; ++i)
        if (!ours(children[i])) above.push_back(children[i]);
    std::free(tree);
    bool beaten = false;
    for (xcb_window_t w : above)
        if (!another_saver(w)) beaten = true;
    if (!beaten) return;
    raise();
    raises_.push_back(now);
    xcb_flush(c_);
}

void SaverWindow::make_covers(const std::vector<PixelArea>& areas) {
    for (xcb_window_t cover : covers_) xcb_destroy_window(c_, cover);
    covers_.clear();
    for (const PixelArea& area : areas) covers_.push_back(make_window(x_.root(), area, true, false));
    covered_ = areas;
}

void SaverWindow::try_grab() {
    if (gone_) return;
    const xcb_cursor_t cursor = rt_.pointer_blank() ? x_.blank_cursor() : xcb_cursor_t(XCB_CURSOR_NONE);
    xcb_grab_keyboard_cookie_t keyboard{};
    xcb_grab_pointer_cookie_t pointer{};
    if (!keyboard_grabbed_)
        keyboard = xcb_grab_keyboard(c_, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (!pointer_grabbed_)
        pointer = xcb_grab_pointer(c_, 0, window_, kPointerGrabEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                   XCB_NONE, cursor, XCB_CURRENT_TIME);
    if (!keyboard_grabbed_) {
        xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(c_, keyboard, nullptr);
        keyboard_grabbed_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(r);
    }
    if (!pointer_grabbed_) {
        xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(c_, pointer, nullptr);
        pointer_grabbed_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(r);
    }
    if (keyboard_grabbed_ && pointer_grabbed_) grab_retry_ = false;
}

void SaverWindow::first_pointer_report() {
    if (!pointer_.first_report_due()) return;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, x_.root()), nullptr);
    if (!r) return;
    const int32_t x = r->root_x, y = r->root_y;
    const uint16_t state = r->mask;
    std::free(r);
    pointer_moved(x, y, state);
}

void SaverWindow::apply_cursor() {
    if (owner_ != 0) return;
    const bool blank = rt_.pointer_blank();
    if (blank == cursor_blank_ && shown_) return;
    cursor_blank_ = blank;
    const uint32_t cursor = blank ? x_.blank_cursor() : uint32_t(XCB_CURSOR_NONE);
    xcb_change_window_attributes(c_, window_, XCB_CW_CURSOR, &cursor);
    for (xcb_window_t cover : covers_) xcb_change_window_attributes(c_, cover, XCB_CW_CURSOR, &cursor);
    if (pointer_grabbed_) xcb_change_active_pointer_grab(c_, cursor, XCB_CURRENT_TIME, kPointerGrabEvents);
    xcb_flush(c_);
}

void SaverWindow::handle(const xcb_generic_event_t* event) {
    const uint8_t type = event->response_type & 0x7F;
    switch (type) {
        case 0: {
            // An error from a request that asked for no reply: nothing depends on it, but a
            // developer asking the trace learns which request failed.
            const auto* e = reinterpret_cast<const xcb_generic_error_t*>(event);
            trace("xcb: X error " + std::to_string(e->error_code) + " from request " + std::to_string(e->major_code) +
                  "." + std::to_string(e->minor_code) + ", resource " + std::to_string(e->resource_id));
            return;
        }
        case XCB_EXPOSE: {
            const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
            // The background shows black at once; the box's pixels are put again.
            if (e->window == window_ && e->count == 0 && !part_.empty()) frame_->put(part_.left, part_.top);
            return;
        }
        case XCB_KEY_PRESS:
            if (owner_ == 0) key_pressed(reinterpret_cast<const xcb_key_press_event_t*>(event));
            return;
        case XCB_BUTTON_PRESS:
            if (owner_ == 0) button_pressed();
            return;
        case XCB_BUTTON_RELEASE:
            if (owner_ == 0) button_released();
            return;
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            if (owner_ == 0) pointer_moved(e->root_x, e->root_y, e->state);
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (owner_ != 0 && e->window == owner_ && e->event == owner_) follow_size(e->width, e->height);
            else if (owner_ == 0 && e->window == x_.root()) monitors_changed_ = true;
            else if (owner_ == 0 && e->event == x_.root() && !ours(e->window)) restack_check_ = true;
            return;
        }
        case XCB_MAP_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
        case XCB_REPARENT_NOTIFY: {
            // A window shown, restacked or handed to the root, perhaps above the saver. The three
            // events begin alike: the window told (the root) and the window concerned.
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (owner_ == 0 && e->event == x_.root() && !ours(e->window)) restack_check_ = true;
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            // Ours goes with the owner's, first: either way there is nothing left to draw on.
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (owner_ == 0 || (e->window != owner_ && e->window != window_)) return;
            // The daemon destroys its window and then stops its modules itself: a module that
            // ended first would be reported as one that died. Its signal is awaited, for a
            // while; a window of anyone else's going is the end at once.
            const char* daemon = std::getenv("XSCREENSAVER_WINDOW");
            if (!daemon || !*daemon) ::_exit(0);
            ::signal(SIGALRM, [](int) { ::_exit(0); });
            ::alarm(5);
            return;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (owner_ == 0 && e->type == wm_protocols_ && e->format == 32 && e->data.data32[0] == wm_delete_)
                close_request();
            return;
        }
        case XCB_MAPPING_NOTIFY:
            keysyms_.clear();
            return;
        default:
            if (owner_ == 0 && x_.is_monitor_event(type)) monitors_changed_ = true;
            return;
    }
}

void SaverWindow::after_events() {
    if (gone_) return;
    if (monitors_changed_) {
        monitors_changed_ = false;
        follow_monitors();
    }
    keep_on_top();
}

void SaverWindow::follow_monitors() {
    const Monitors now = x_.monitors();
    if (now.primary != area_) {
        const uint32_t values[] = {uint32_t(now.primary.x), uint32_t(now.primary.y), uint32_t(now.primary.width),
                                   uint32_t(now.primary.height)};
        xcb_configure_window(c_, window_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        const PixelArea before = area_;
        area_ = now.primary;
        if (before.width != area_.width || before.height != area_.height) follow_size(area_.width, area_.height);
    }
    // The covers are made again whenever the screen around the window is not what they cover.
    if (const std::vector<PixelArea> areas = cover_areas(now); areas != covered_) {
        make_covers(areas);
        for (xcb_window_t cover : covers_) xcb_map_window(c_, cover);
        raise();
    }
    xcb_flush(c_);
}

void SaverWindow::follow_size(int32_t width, int32_t height) {
    if (owner_ != 0) {
        if (width == area_.width && height == area_.height) return;
        area_.width = width;
        area_.height = height;
        const uint32_t size[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    }
    rt_.set_screen_size(width, height);
    update_surface();
    deliver([&] { form_.on_resize(*this); });
}

const ControlDesc* SaverWindow::control(std::string_view name) const { return find_control(form_.desc(), name); }

bool SaverWindow::is_display_box(std::string_view name) const { return tunnix::is_display_box(control(name)); }

PixelBox SaverWindow::to_pixels(BoxGeometry twips) const { return plain_geometry_.grid().to_pixels(twips); }
BoxGeometry SaverWindow::to_twips(const PixelBox& p) const { return plain_geometry_.grid().to_twips(p); }

BoxGeometry SaverWindow::control_geometry(std::string_view name) {
    return is_display_box(name) ? to_twips(box_) : plain_geometry_.get(name);
}

void SaverWindow::set_control_geometry(std::string_view name, BoxGeometry twips) {
    if (!is_display_box(name)) return plain_geometry_.set(name, twips);
    box_ = to_pixels(twips);
    update_surface();
}

void SaverWindow::update_surface() {
    const VisiblePart before = part_;
    part_ = visible_part(box_, area_.width, area_.height);
    frame_->resize(part_.empty() ? 0 : part_.width, part_.empty() ? 0 : part_.height,
                   back_pixel(form_.desc().back_colour));
    // What the last box left on the window is cleared to the background.
    if (shown_ && (before.left != part_.left || before.top != part_.top || before.width != part_.width ||
                   before.height != part_.height))
        xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
}

bool SaverWindow::frame_wanted(std::string_view name) {
    if (!is_display_box(name)) return true;
    return pacer_.frame_wanted(Clock::now());
}

Surface SaverWindow::picture_surface(std::string_view name) {
    if (!is_display_box(name) || part_.empty()) return {};
    uint32_t* pixels = frame_->pixels();
    if (!pixels) return {};
    Surface s;
    s.pixels = pixels;
    s.width = frame_->width();
    s.height = frame_->height();
    s.stride = frame_->stride();
    s.format = frame_->format();
    s.origin_x = part_.origin_x;
    s.origin_y = part_.origin_y;
    return s;
}

void SaverWindow::repaint(std::string_view name) {
    if (!is_display_box(name) || part_.empty()) return;
    frame_->put(part_.left, part_.top);
}

void SaverWindow::set_timer_interval(std::string_view timer, int32_t interval_ms) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    Timer& t = it->second;
    t.interval = std::chrono::milliseconds(std::max(0, interval_ms));
    if (t.active) t.next = Clock::now() + t.interval;
}

void SaverWindow::add_timer(int32_t interval_ms, std::function<void()> tick) {
    Timer t;
    t.interval = std::chrono::milliseconds(std::max(1, interval_ms));
    t.next = Clock::now() + t.interval;
    t.active = true;
    t.tick = std::move(tick);
    own_timers_.push_back(std::move(t));
}

Clock::time_point SaverWindow::run_due_timers(Clock::time_point now) {
    Clock::time_point next = now + std::chrono::hours(1);
    auto run = [&](Timer& t) {
        if (!t.active || gone_) return;
        if (now >= t.next) {
            t.tick();
            // Ticks missed while the program was held up are dropped, not caught up.
            t.next += t.interval;
            const Clock::time_point after = Clock::now();
            if (t.next <= after) t.next = after + t.interval;
        }
        next = std::min(next, t.next);
    };
    for (auto& [name, t] : timers_) run(t);
    for (Timer& t : own_timers_) run(t);
    return next;
}

posix::MediaPlayer* SaverWindow::media(std::string_view control) {
    auto it = media_.find(control);
    if (it == media_.end()) return nullptr;
    if (!it->second) {
        // Made on first use: a saver without music never loads a synthesizer.
        const std::string name(control);
        XcbRuntime& rt = rt_;
        it->second = posix::make_media_player([&rt, name](int16_t code) { rt.post_media_done(name, code); });
    }
    return it->second.get();
}

void SaverWindow::set_media_file_name(std::string_view control, std::string_view path) {
    if (posix::MediaPlayer* m = media(control)) m->set_file_name(path);
}

void SaverWindow::media_command(std::string_view control, MediaCommand command) {
    // Closing a control that never played loads nothing: a saver without music ends at once.
    if (command == MediaCommand::Close) {
        auto it = media_.find(control);
        if (it != media_.end() && it->second) it->second->command(command);
        return;
    }
    if (posix::MediaPlayer* m = media(control)) m->command(command);
}

void SaverWindow::media_done(const std::string& control, int16_t code) {
    deliver([&] { form_.on_media_done(*this, control, code); });
}

void SaverWindow::close_request() {
    if (gone_) return;
    int16_t cancel = 0;
    deliver([&] { form_.on_unload(*this, cancel); });
    if (cancel != 0) return;
    went();
}

void SaverWindow::went() {
    if (gone_) return;
    gone_ = true;
    for (auto& [name, t] : timers_) t.active = false;
    if (owner_ == 0) {
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        for (xcb_window_t cover : covers_) xcb_unmap_window(c_, cover);
        xcb_unmap_window(c_, window_);
        xcb_flush(c_);
    }
}

void SaverWindow::key_pressed(const xcb_key_press_event_t* event) {
    if (keysyms_.empty()) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
        if (r) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
            keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
            keysyms_per_code_ = r->keysyms_per_keycode;
            first_keycode_ = setup->min_keycode;
            std::free(r);
        }
    }
    uint32_t keysym = 0;
    const size_t at = size_t(event->detail - first_keycode_) * keysyms_per_code_;
    if (event->detail >= first_keycode_ && keysyms_per_code_ > 0 && at < keysyms_.size()) keysym = keysyms_[at];
    const int16_t key = virtual_key_code(keysym);
    const ShiftKeys shift = shift_state(event->state);
    deliver([&] { form_.on_key_down(*this, key, shift); });
}

void SaverWindow::button_pressed() { pointer_.button_pressed(); }

void SaverWindow::button_released() {
    // Any button, the wheel's and the side ones included: a press and its release are a click.
    if (!pointer_.button_released()) return;
    const std::string_view source = form_.desc().name;
    deliver([&] { form_.on_click(*this, source); });
}

void SaverWindow::pointer_moved(int32_t root_x, int32_t root_y, uint16_t state) {
    // Whole pixels relative to the window, as the handlers' twips are pixels times twips per pixel.
    const float x = float(root_x - area_.x) * twips_per_pixel_x_;
    const float y = float(root_y - area_.y) * twips_per_pixel_y_;
    const Buttons button = button_state(state);
    const ShiftKeys shift = shift_state(state);
    pointer_.reported();
    deliver([&] { form_.on_pointer_move(*this, button, shift, x, y); });
}

}  // namespace tunnix::xcb
