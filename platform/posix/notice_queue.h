#pragma once
// Notices handed from other threads (a player's "the tune has ended") to the one thread that
// runs the form's handlers: queued under a lock, with a wake-up the event loop polls.

#include <mutex>
#include <utility>
#include <vector>

#include "platform/posix/wake_up.h"

namespace tunnix::posix {

template <class Notice>
class NoticeQueue {
public:
    // From any thread.
    void post(Notice notice) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(notice));
        }
        wake_up_.wake();
    }

    // Readable while a notice may wait.
    int fd() const { return wake_up_.fd(); }

    // Every notice posted so far, in the order posted.
    std::vector<Notice> take() {
        // The wake-up first: a notice posted in between leaves it readable for the next turn.
        wake_up_.drain();
        std::vector<Notice> taken;
        std::lock_guard lock(mutex_);
        taken.swap(waiting_);
        return taken;
    }

private:
    WakeUp wake_up_;
    std::mutex mutex_;
    std::vector<Notice> waiting_;
};

}  // namespace tunnix::posix
