// SIGTERM and SIGINT while a window is shown: a close request the event loop can see, not the
// end of the process; once the window has gone, whatever handled them before does again.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A window closed by a signal ends the process by that same signal, once its clean-up has run,
// so that whoever sent it sees the end it asked for; a window closed otherwise ends with 0.
TEST(EndProcess, AfterTheCleanUpTheProcessEndsByTheSignalThatClosedTheWindow) {
    for (const int sig : {SIGTERM, SIGINT, 0}) {
        int cleaned[2];
        ASSERT_EQ(::pipe(cleaned), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(cleaned[0]);
            for (int s : {SIGTERM, SIGINT}) ::signal(s, SIG_DFL);
            {
                CloseOnSignal close_on_signal;
                if (sig != 0) {
                    ::raise(sig);
                    if (!CloseOnSignal::take_request()) ::_exit(3);
                }
            }
            (void)!::write(cleaned[1], "cleaned", 7);
            end_process();
        }
        ::close(cleaned[1]);
        char said[16] = {};
        const ssize_t got = ::read(cleaned[0], said, sizeof said);
        ::close(cleaned[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(std::string(said, got > 0 ? size_t(got) : 0), "cleaned") << "signal " << sig;
        if (sig != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }
}

}  // namespace
}  // namespace tunnix::posix
