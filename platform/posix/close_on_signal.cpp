#include "platform/posix/close_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

namespace tunnix::posix {

namespace {

int close_pipe[2] = {-1, -1};

void request_close(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(close_pipe[1], &byte, 1);
}

}  // namespace

CloseOnSignal::CloseOnSignal() {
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
}

int CloseOnSignal::fd() { return close_pipe[0]; }

bool CloseOnSignal::take_request() {
    if (close_pipe[0] < 0) return false;
    bool requested = false;
    char bytes[64];
    while (::read(close_pipe[0], bytes, sizeof bytes) > 0) requested = true;
    return requested;
}

}  // namespace tunnix::posix
