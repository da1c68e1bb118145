/*
 * Routes SIGTERM and SIGINT to a process-wide non-blocking pipe while a CloseOnSignal lives. The
 * handler only records the signal and writes one byte, which take_request drains. The destructor
 * puts the old handlers back and keeps a received signal pending. end_process later finds it with
 * sigpending and ends through end_by_signal.
 */
#include "platform/posix/close_on_signal.h"

#include "platform/posix/wake_up.h"

#include <fcntl.h>
#include <unistd.h>

namespace tunnix::posix {

namespace {

// Made by the first CloseOnSignal, reused by later ones and never closed, because the handler can
// only reach it as a global.
int close_pipe[2] = {-1, -1};
volatile sig_atomic_t received = 0;

constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void request_close(int sig) {
    received = sig;
    const char byte = 1;
    // The pipe is non-blocking, so a full pipe drops the byte rather than stalling the handler; a
    // request already waits in that case.
    [[maybe_unused]] ssize_t written = ::write(close_pipe[1], &byte, 1);
}

}  // namespace

CloseOnSignal::CloseOnSignal() {
    received = 0;
    // Without a pipe, installed_ stays false and the signals keep their handlers.
    if (close_pipe[0] < 0 && ::pipe2(close_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = request_close;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = ::sigaction(SIGTERM, &action, &old_term_) == 0 && ::sigaction(SIGINT, &action, &old_int_) == 0;
}

CloseOnSignal::~CloseOnSignal() {
    if (!installed_) return;
    ::sigaction(SIGTERM, &old_term_, nullptr);
    ::sigaction(SIGINT, &old_int_, nullptr);
    // received is non-zero only if the handler ran while this object lived.
    if (const int sig = received) hold_signal_until_end(sig);
}

int CloseOnSignal::fd() { return close_pipe[0]; }

bool CloseOnSignal::take_request() {
    return drain(close_pipe[0]);
}

void hold_signal_until_end(int sig) {
    // Where something before us handles the signal itself, it is that handler's to take.
    struct sigaction now {};
    // Only a signal whose action is the default, which ends the process, is held back.
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::raise(sig);
}

void end_process() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    // SIGHUP is checked as well, though no handler for it is installed here.
    for (int sig : kClosingSignals)
        if (sigismember(&pending, sig)) end_by_signal(sig);
    ::_exit(0);
}

void end_by_signal(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // only where the signal cannot end us
}

}  // namespace tunnix::posix
