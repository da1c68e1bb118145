#pragma once
// While a window is shown, SIGTERM and SIGINT are close requests from outside, like the window
// manager's: the unload handler runs and the modal display returns. The signal handler only
// writes a byte to a pipe; the window layer's event loop watches the pipe's read end and
// closes its window when a request is there.
//
// Once the clean-up is done the process still ends by that signal, as a process killed by it
// does, so that whoever sent it (a screen saver daemon, a shell) sees the end it asked for
// rather than an exit of its own. The signal is held back (blocked, pending) until the end:
// kept in the process's own state, it reaches end_process whichever copy of this code (the
// program's, a module's) saw it.

#include <signal.h>

namespace tunnix::posix {

class CloseOnSignal {
public:
    // Turns SIGTERM and SIGINT into close requests until this object goes; then the handlers
    // that were there before are back, and a signal that came is held (hold_signal_until_end).
    // Without a pipe the signals keep their handlers.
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

// Holds sig back until end_process, blocked on this thread and raised so that it waits, when
// its action is the default one (the end); a signal something else handles is left alone.
void hold_signal_until_end(int sig);

// Ends the process at once, without teardown: by a signal held back (at its default action),
// else with exit code 0.
[[noreturn]] void end_process();

// Ends the process by sig at its default action, now. Safe in a signal handler.
[[noreturn]] void end_by_signal(int sig);

}  // namespace tunnix::posix
