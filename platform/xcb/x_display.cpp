/*
 * Connects to the X server's default screen and answers the saver's questions about it: the
 * logical DPI from the root's Xft.dpi resource, the monitor layout from RandR 1.5 (a primary, the
 * others, and the whole root), which events report monitor changes, atoms by name, a blank
 * pointer, and text or 32-bit properties. RandR is probed lazily once by query_randr, which both
 * monitors() and watch_monitors() call first; is_monitor_event answers false until one of them has
 * run. Every reply goes through Reply, which frees it.
 */
#include "platform/xcb/x_display.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/units.h"

namespace tunnix::xcb {

namespace {

// Owns one reply from xcb, which comes malloc'd, and frees it with std::free when the scope ends,
// so early returns free it too; a failed request gives a null reply that tests false.
template <class T>
struct Reply {
    T* p;
    explicit Reply(T* reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// "Xft.dpi:\t120" among the resource lines; 0 when it is not there or not a number.
float xft_dpi(std::string_view resources) {
    size_t at = 0;
    while (at < resources.size()) {
        size_t end = resources.find('\n', at);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(at, end - at);
        // Past the newline; after the last line this passes size(), which ends the loop.
        at = end + 1;
        constexpr std::string_view kName = "Xft.dpi:";
        if (line.substr(0, kName.size()) != kName) continue;
        const std::string value(line.substr(kName.size()));
        char* stop = nullptr;
        // Read as a whole number, as the toolkits do.
        const long dpi = std::strtol(value.c_str(), &stop, 10);
        // Only the first Xft.dpi line counts: if its value is no number, 0 comes back without
        // looking further. strtol skips the tab, so "\t120" gives 120 and "\t96.5" gives 96.
        return stop != value.c_str() && dpi > 0 && dpi < 100000 ? float(dpi) : 0;
    }
    return 0;
}

}  // namespace

// On a failed connection, or a screen number beyond the roots the setup lists, the connection is
// closed again and connection_ is not set, so the destructor has nothing to disconnect.
XDisplay::XDisplay() {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Walks to the screen the display name chose, 0 when it chose none.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    screen_ = it.data;
}

XDisplay::~XDisplay() {
    if (connection_) xcb_disconnect(connection_);
}

float XDisplay::logical_dpi() {
    xcb_connection_t* c = connection_;
    // Up to 1 << 20 units of 32 bits (4 MiB) of the root's RESOURCE_MANAGER string, without
    // deleting it.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20), nullptr));
    float dpi = 0;
    if (reply && reply->format == 8)
        dpi = xft_dpi(std::string_view(static_cast<const char*>(xcb_get_property_value(reply.p)),
                                       size_t(xcb_get_property_value_length(reply.p))));
    return dpi > 0 ? dpi : kDefaultDpi;
}

void XDisplay::query_randr() {
    // Runs once: later calls reuse the result even when RandR is absent.
    if (randr_known_) return;
    randr_known_ = true;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    if (!randr || !randr->present) return;
    // RandR events arrive with their types offset by this base; is_monitor_event needs it.
    randr_event_base_ = randr->first_event;
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
    // GetMonitors needs 1.5; an older server leaves this false and monitors() reports the whole
    // root as the primary.
    randr_monitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
}

Monitors XDisplay::monitors() {
    query_randr();
    Monitors found;
    bool have_primary = false;
    if (randr_monitors_) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root(), 1), nullptr));
        if (reply) {
            std::vector<PixelArea> all;
            int primary = -1;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it)) {
                if (it.data->width == 0 || it.data->height == 0) continue;
                // Only the first monitor flagged primary counts.
                if (it.data->primary && primary < 0) primary = int(all.size());
                all.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
            }
            if (!all.empty()) {
                // Without a primary one, the first stands for it.
                const size_t p = primary < 0 ? 0 : size_t(primary);
                found.primary = all[p];
                for (size_t i = 0; i < all.size(); ++i)
                    if (i != p) found.others.push_back(all[i]);
                have_primary = true;
            }
        }
    }
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root()), nullptr));
    // The setup's size, fixed when the connection was made, serves only when the root's geometry
    // cannot be read.
    if (geometry) found.screen = {0, 0, geometry->width, geometry->height};
    else found.screen = {0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
    // Without RandR 1.5 or any monitor, primary is the root, say 0,0 1920x1080, and others stays
    // empty.
    if (!have_primary) found.primary = found.screen;
    return found;
}

uint8_t XDisplay::watch_monitors() {
    query_randr();
    if (randr_event_base_ != 0)
        xcb_randr_select_input(connection_, root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    // 0 when RandR is absent, and then no events were selected.
    return randr_event_base_;
}

bool XDisplay::is_monitor_event(uint8_t type) const {
    return randr_event_base_ != 0 &&
           (type == randr_event_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_base_ + XCB_RANDR_NOTIFY);
}

xcb_atom_t XDisplay::atom(std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_cursor_t XDisplay::blank_cursor() {
    // Made once per display, then reused.
    if (blank_cursor_) return blank_cursor_;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, 1, pixmap, root(), 1, 1);
    // An all-zero mask: no pixel of the pointer shows.
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    const uint32_t zero = 0;
    xcb_create_gc(connection_, gc, pixmap, XCB_GC_FOREGROUND, &zero);
    const xcb_rectangle_t all{0, 0, 1, 1};
    xcb_poly_fill_rectangle(connection_, pixmap, gc, 1, &all);
    xcb_free_gc(connection_, gc);
    blank_cursor_ = xcb_generate_id(connection_);
    // The same 1x1 depth-1 pixmap, all zeros, is source and mask; the server keeps what the cursor
    // needs, so the pixmap can be freed next.
    xcb_create_cursor(connection_, blank_cursor_, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(connection_, pixmap);
    return blank_cursor_;
}

void XDisplay::set_text(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::string_view text) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(text.size()),
                        text.data());
}

void XDisplay::set_values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const uint32_t* values,
                          uint32_t count) {
    // Format 32: count is the number of 32-bit values, where set_text's count is bytes.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 32, count, values);
}

}  // namespace tunnix::xcb
