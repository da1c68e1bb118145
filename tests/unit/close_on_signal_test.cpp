// SIGTERM and SIGINT while a window is shown: a close request the event loop can see, not the
// end of the process; once the window has gone, whatever handled them before does again.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include "platform/posix/close_on_signal.h"

namespace tunnix::posix {
namespace {

volatile sig_atomic_t earlier_handler_saw = 0;
void earlier_handler(int sig) { earlier_handler_saw = sig; }

bool request_waits() {
    pollfd fd{CloseOnSignal::fd(), POLLIN, 0};
    return fd.fd >= 0 && ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

class CloseOnSignalTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = earlier_handler;
        sigemptyset(&action.sa_mask);
        for (int sig : {SIGTERM, SIGINT}) ASSERT_EQ(::sigaction(sig, &action, &saved_[sig == SIGINT]), 0);
        earlier_handler_saw = 0;
        CloseOnSignal::take_request();  // nothing left over from another case
    }
    void TearDown() override {
        for (int sig : {SIGTERM, SIGINT}) ::sigaction(sig, &saved_[sig == SIGINT], nullptr);
    }
    struct sigaction saved_[2] {};
};

TEST_P(CloseOnSignalTest, TheSignalIsARequestWhileShownAndTheEarlierHandlersAfter) {
    const int sig = GetParam();
    {
        CloseOnSignal close_on_signal;
        ASSERT_GE(CloseOnSignal::fd(), 0);
        EXPECT_FALSE(request_waits());
        // raise delivers to this thread before it returns.
        ASSERT_EQ(::raise(sig), 0);
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(request_waits());
        EXPECT_EQ(earlier_handler_saw, 0) << "the earlier handler ran while the window was shown";
        // Two signals are one request: taken once, none is left.
        EXPECT_TRUE(CloseOnSignal::take_request());
        EXPECT_FALSE(request_waits());
        EXPECT_FALSE(CloseOnSignal::take_request());
    }
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(earlier_handler_saw, sig);
    EXPECT_FALSE(request_waits()) << "a signal after the window went was taken as a request";
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseOnSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

}  // namespace
}  // namespace tunnix::posix
