/*
 * Sends a sync request, then reads and dispatches the compositor's events until its done event
 * sets the flag or the deadline passes. It uses libwayland's prepare_read, poll, read_events
 * steps, so the wait is bounded by poll's timeout rather than by a blocking dispatch.
 */
#include "platform/wayland/round_trip.h"

#include <poll.h>

#include <cerrno>

#include <wayland-client.h>

namespace tunnix::wayland {

namespace {

void answered(void* data, wl_callback* callback, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener kAnswered = {answered};

}  // namespace

Answer round_trip(wl_display* display, std::chrono::milliseconds within) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + within;
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    if (!sync) return Answer::Gone;
    wl_callback_add_listener(sync, &kAnswered, &done);
    // Until it is answered, `sync` is ours to destroy when we stop waiting.
    auto give_up = [&](Answer why) {
        // Once answered, the listener has already destroyed the callback.
        if (!done) wl_callback_destroy(sync);
        return why;
    };
    while (!done) {
        // prepare_read fails while events are queued; dispatching them may itself deliver the
        // answer, hence the check below, which must cancel the prepared read.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return give_up(Answer::Gone);
        if (done) {
            wl_display_cancel_read(display);
            break;
        }
        short events = POLLIN;
        if (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display);
                return give_up(Answer::Gone);
            }
            events |= POLLOUT;  // the rest of the request goes once the socket takes it
        }
        // The time left is rounded up, so with 0.3 ms left poll waits 1 ms instead of giving up
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            wl_display_cancel_read(display);
            return give_up(Answer::Silent);
        }
        pollfd fd{wl_display_get_fd(display), events, 0};
        const int ready = ::poll(&fd, 1, int(left));
        if (ready > 0 && (fd.revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(display) < 0) return give_up(Answer::Gone);
        } else {
            // On a timeout, EINTR or only POLLOUT, the read is cancelled and the loop retries,
            // flushing again; the next pass turns an expired deadline into Silent.
            wl_display_cancel_read(display);
            if (ready < 0 && errno != EINTR) return give_up(Answer::Gone);
        }
        if (wl_display_dispatch_pending(display) < 0) return give_up(Answer::Gone);
    }
    return Answer::Answered;
}

}  // namespace tunnix::wayland
