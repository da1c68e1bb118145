#pragma once
// While a window is shown, SIGTERM and SIGINT are close requests from outside, like the window
// manager's: the unload handler runs and the modal display returns. The signal handler only
// writes a byte to a pipe; the window layer's event loop watches the pipe's read end and
// closes its window when a request is there.

#include <signal.h>

namespace tunnix::posix {

class CloseOnSignal {
public:
    // Turns SIGTERM and SIGINT into close requests until this object goes; then the handlers
    // that were there before are back. Without a pipe the signals keep their handlers.
    CloseOnSignal();
    ~CloseOnSignal();
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

    // The pipe is the process's (a signal handler has no object to go to): its read end,
    // readable while a request waits; -1 before the first CloseOnSignal or without a pipe.
    static int fd();
    // Reads every waiting request away; true when there was one.
    static bool take_request();

private:
    struct sigaction old_term_ {};
    struct sigaction old_int_ {};
    bool installed_ = false;
};

}  // namespace tunnix::posix
