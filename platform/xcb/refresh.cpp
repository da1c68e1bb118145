/*
 * Reads from the X server the refresh period of the monitor under an area and whether the display
 * is showing. DisplayPower holds the connection and root window. watch() must run first: it
 * selects the screen saver's notify events, records their event code and reads the starting
 * states. After that, handle() keeps the saver state current from each event, and poll_dpms()
 * reads the DPMS level again when the caller asks.
 */
#include "platform/xcb/refresh.h"

#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/screensaver.h>

#include <cstdlib>
#include <memory>

#include "saver/refresh_rate.h"

namespace tunnix::xcb {

namespace {

// Deleter for xcb replies, which the library allocates with malloc and the caller must free.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

}  // namespace

// Worked example: a 148.5 MHz clock with htotal 2200 and vtotal 1125 gives 2,475,000 dots per
// refresh, which is 60 refreshes a second. The products are taken in 64 bits so they cannot
// overflow 32 bits.
std::chrono::nanoseconds mode_refresh_period(uint32_t dot_clock, uint32_t htotal, uint32_t vtotal, uint32_t mode_flags) {
    // Interlaced: each refresh scans half the lines; double-scanned: each line twice.
    const uint64_t dots_per_second = uint64_t(dot_clock) * ((mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) ? 2 : 1);
    const uint64_t dots_per_refresh =
        uint64_t(htotal) * vtotal * ((mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) ? 2 : 1);
    return refresh_period(dots_per_second, dots_per_refresh);
}

DisplayPower::DisplayPower(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}

std::chrono::nanoseconds DisplayPower::refresh_period(const PixelArea& area) const {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c_, &xcb_randr_id);
    if (!randr || !randr->present) return {};
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 3), nullptr));
    // get_screen_resources_current needs RandR 1.3 or later; a server that reports 1.0 to 1.2 gets
    // 0 back.
    if (!version || (version->major_version == 1 && version->minor_version < 3)) return {};
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
        c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr));
    if (!res) return {};
    // Worked example: an area of {1920, 0, 1920, 1080} has its centre at (2880, 540).
    const int32_t cx = area.x + area.width / 2, cy = area.y + area.height / 2;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
    const int crtc_count = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res.get());
    const int mode_count = xcb_randr_get_screen_resources_current_modes_length(res.get());
    for (int i = 0; i < crtc_count; ++i) {
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c_, xcb_randr_get_crtc_info(c_, crtcs[i], res->config_timestamp), nullptr));
        if (!crtc || crtc->mode == XCB_NONE) continue;
        // CRTC bounds are half-open, so a centre on the right or bottom edge belongs to the next
        // CRTC.
        if (cx < crtc->x || cy < crtc->y || cx >= crtc->x + crtc->width || cy >= crtc->y + crtc->height) continue;
        for (int m = 0; m < mode_count; ++m)
            if (modes[m].id == crtc->mode)
                return mode_refresh_period(modes[m].dot_clock, modes[m].htotal, modes[m].vtotal, modes[m].mode_flags);
        // The first CRTC that holds the centre decides; if its mode is not in the list, the result
        // is 0 and no other CRTC is tried.
        return {};
    }
    return {};
}

void DisplayPower::watch() {
    if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_screensaver_id); ext && ext->present) {
        // Extension event codes are offsets from the extension's first_event.
        saver_event_ = uint8_t(ext->first_event + XCB_SCREENSAVER_NOTIFY);
        xcb_screensaver_select_input(c_, root_, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        Reply<xcb_screensaver_query_info_reply_t> info(
            xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr));
        if (info) screen_saver_on_ = info->state == XCB_SCREENSAVER_STATE_ON || info->state == XCB_SCREENSAVER_STATE_CYCLE;
    }
    if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_dpms_id); ext && ext->present) {
        Reply<xcb_dpms_capable_reply_t> capable(xcb_dpms_capable_reply(c_, xcb_dpms_capable(c_), nullptr));
        dpms_ = capable && capable->capable;
    }
    poll_dpms();
}

bool DisplayPower::handle(const xcb_generic_event_t* event) {
    // Masking with 0x7F drops the sent-event bit, so a notify sent by another client is taken as
    // well. A saver_event_ of 0 means the extension is absent, so every event is refused.
    if (saver_event_ == 0 || (event->response_type & 0x7F) != saver_event_) return false;
    const auto* e = reinterpret_cast<const xcb_screensaver_notify_event_t*>(event);
    screen_saver_on_ = e->state == XCB_SCREENSAVER_STATE_ON || e->state == XCB_SCREENSAVER_STATE_CYCLE;
    return true;
}

void DisplayPower::poll_dpms() {
    if (!dpms_) return;
    Reply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c_, xcb_dpms_info(c_), nullptr));
    // DPMS turned off by the user (`xset -dpms`) leaves the monitor on, whatever the level says.
    dpms_off_ = info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
}

}  // namespace tunnix::xcb
