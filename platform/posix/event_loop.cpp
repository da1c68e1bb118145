#include "platform/posix/event_loop.h"

#include <poll.h>

#include <chrono>
#include <utility>

#include "platform/posix/close_on_signal.h"

namespace tunnix::posix {

void EventLoop::post_media_done(std::string control, int16_t code) {
    media_done_.post({std::move(control), code});
}

bool EventLoop::wait(int connection_fd, TickTimers::Clock::time_point deadline) {
    pollfd fds[3] = {{connection_fd, POLLIN, 0}, {CloseOnSignal::fd(), POLLIN, 0}, {media_done_.fd(), POLLIN, 0}};
    const auto left = deadline - TickTimers::Clock::now();
    const auto ns = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
    // A signal interrupting the wait comes back as a close request, seen by hand_over.
    if (::ppoll(fds, 3, &timeout, nullptr) <= 0) return false;
    close_waiting_ = close_waiting_ || fds[1].revents != 0;
    notices_waiting_ = notices_waiting_ || fds[2].revents != 0;
    return fds[0].revents & (POLLIN | POLLERR | POLLHUP);
}

void EventLoop::hand_over(LoopWindow& window) {
    // Only what the wait saw is read: most turns are a tick, with nothing to drain.
    if (std::exchange(close_waiting_, false) && CloseOnSignal::take_request()) window.close_request();
    if (std::exchange(notices_waiting_, false))
        for (MediaNotice& notice : media_done_.take()) window.media_done(notice.control, notice.code);
}

}  // namespace tunnix::posix
