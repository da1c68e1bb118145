#pragma once
// The native layers' event loop, the part that is not the display connection's: the wait on
// the connection beside the close requests (close_on_signal.h) and the media controls'
// completions, until the next timer's deadline; then what came from outside the connection,
// handed to the shown window on the loop's thread. The runtime owns it, as it owns the
// connection; the layer reads and dispatches its connection's events itself.

#include <cstdint>
#include <string>

#include "platform/posix/notice_queue.h"
#include "platform/posix/tick_timers.h"

namespace tunnix::posix {

struct MediaNotice {
    std::string control;
    int16_t code = 0;
};

// The shown window, as the loop hands it what came.
class LoopWindow {
public:
    virtual ~LoopWindow() = default;
    // A close from outside (SIGTERM, SIGINT): the unload handler, then the window goes.
    virtual void close_request() = 0;
    virtual void media_done(const std::string& control, int16_t code) = 0;
};

class EventLoop {
public:
    // A media control's completion; from any thread.
    void post_media_done(std::string control, int16_t code);

    // Sleeps until connection_fd can be read, a close request or a completion waits, or the
    // deadline (one already past: only looks). True when connection_fd can be read (or has
    // failed: the read says how).
    bool wait(int connection_fd, TickTimers::Clock::time_point deadline);

    // The close request first, then the completions in the order they came; what the last
    // wait found waiting (a turn without a wait leaves it for the next, which sees it at once).
    void hand_over(LoopWindow& window);

private:
    NoticeQueue<MediaNotice> media_done_;
    bool close_waiting_ = false;
    bool notices_waiting_ = false;
};

}  // namespace tunnix::posix
