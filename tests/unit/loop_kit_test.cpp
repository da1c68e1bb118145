// The native layers' loop kit without a display: the tick timers on a clock of the test's own,
// the notice queue across threads, and the wait that wakes for the connection, a close request
// or a notice.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/posix/close_on_signal.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/notice_queue.h"
#include "platform/posix/tick_timers.h"

namespace tunnix::posix {
namespace {

using namespace std::chrono_literals;
using Clock = TickTimers::Clock;

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// The timers on a clock that moves only when the test moves it; each tick is recorded with
// the time it ran at, in milliseconds from the start.
class TickTimersTest : public ::testing::Test {
protected:
    Clock::time_point now_{Clock::time_point{} + 1000h};
    const Clock::time_point start_ = now_;
    TickTimers timers_{[this] { return now_; }};
    std::vector<std::pair<std::string, int64_t>> ticks_;

    int64_t at() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count(); }
    std::function<void()> record(std::string name) {
        return [this, name] { ticks_.emplace_back(name, at()); };
    }
    // Runs the loop at every millisecond up to `until` ms from the start.
    void run_until(int64_t until) {
        while (at() < until) {
            now_ += 1ms;
            timers_.run_due();
        }
    }
    std::vector<int64_t> times_of(const std::string& name) const {
        std::vector<int64_t> times;
        for (const auto& [n, t] : ticks_)
            if (n == name) times.push_back(t);
        return times;
    }
};

TEST_F(TickTimersTest, AFormTimerTicksAtItsIntervalOnlyOnceStartedAndWhileEnabled) {
    timers_.add("Timer1", 10, true, record("Timer1"));
    timers_.add("Idle", 10, false, record("Idle"));
    run_until(30);
    EXPECT_TRUE(ticks_.empty()) << "nothing ticks before the window is shown";
    timers_.start();
    run_until(65);
    EXPECT_EQ(times_of("Timer1"), (std::vector<int64_t>{40, 50, 60}));
    EXPECT_TRUE(times_of("Idle").empty());
    EXPECT_EQ(timers_.next_due(), start_ + 70ms);
}

// Ticks missed while the program was held up (the loop turning late, a slow tick) are dropped:
// one tick for all of them, the next an interval after the loop comes back.
TEST_F(TickTimersTest, MissedTicksAreDroppedNotCaughtUp) {
    struct Case {
        const char* what;
        int64_t late_turn;       // the loop turns first at this time (ms)
        int64_t tick_takes;      // each tick holds the loop this long (ms)
        std::vector<int64_t> expected;  // ticks up to 60 ms
    };
    const Case cases[] = {
        {"on time", 10, 0, {10, 20, 30, 40, 50, 60}},
        {"the loop 35 ms late", 45, 0, {45, 55}},
        {"each tick taking 15 ms", 10, 15, {10, 35, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TickTimers timers{[this] { return now_; }};
        std::vector<int64_t> seen;
        const Clock::time_point begin = now_;
        auto ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - begin).count(); };
        timers.add("Timer1", 10, true, [&] {
            seen.push_back(ms());
            now_ += std::chrono::milliseconds(c.tick_takes);
        });
        timers.start();
        now_ = begin + std::chrono::milliseconds(c.late_turn);
        timers.run_due();
        while (ms() < 60) {
            now_ += 1ms;
            timers.run_due();
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(TickTimersTest, TheIntervalSetAtRunTimeCountsFromThenAndZeroStopsTheTimer) {
    timers_.add("Timer1", 100, true, record("Timer1"));
    timers_.start();
    run_until(35);
    timers_.set_interval("Timer1", 10);
    run_until(58);
    EXPECT_EQ(times_of("Timer1"), (std::vector<int64_t>{45, 55}));
    timers_.set_interval("Timer1", 0);
    EXPECT_EQ(timers_.interval("Timer1"), Clock::duration::zero());
    EXPECT_EQ(timers_.next_due(), now_ + 1h) << "a stopped timer sets no deadline";
    run_until(200);
    EXPECT_EQ(times_of("Timer1").size(), 2u);
    timers_.set_interval("Timer1", 20);
    run_until(240);
    EXPECT_EQ(times_of("Timer1"), (std::vector<int64_t>{45, 55, 220, 240}));
    timers_.set_interval("NoSuchTimer", 5);  // not the form's: nothing
    EXPECT_EQ(timers_.interval("NoSuchTimer"), Clock::duration::zero());
}

// The module form stops its turn timer from inside its own tick: no tick comes after, and the
// loop is not told to come back at once for ever.
TEST_F(TickTimersTest, ATimerStoppedByItsOwnTickTicksNoMore) {
    timers_.add("Turn", 10, true, [this] {
        ticks_.emplace_back("Turn", at());
        timers_.set_interval("Turn", 0);
    });
    timers_.start();
    run_until(100);
    EXPECT_EQ(times_of("Turn"), (std::vector<int64_t>{10}));
    EXPECT_EQ(timers_.next_due(), now_ + 1h);
}

TEST_F(TickTimersTest, SlowedFormTimersTickAtTheSlowIntervalAndComeBackAtOnce) {
    timers_.add("Timer1", 10, true, record("Timer1"));
    timers_.add("Turn", 1000, true, record("Turn"));
    timers_.add_own(20, record("own"));
    timers_.start();
    run_until(25);
    timers_.slow_to(500);
    EXPECT_EQ(timers_.interval("Timer1"), 500ms);
    EXPECT_EQ(timers_.interval("Turn"), 1000ms) << "a slower timer keeps its own interval";
    run_until(1100);
    EXPECT_EQ(times_of("Timer1"), (std::vector<int64_t>{10, 20, 525, 1025}));
    EXPECT_EQ(times_of("own").size(), 1100u / 20) << "the layer's own timers are never slowed";
    timers_.slow_to(0);
    EXPECT_EQ(timers_.next_due(), now_) << "the next tick is due at once";
    run_until(1125);
    EXPECT_EQ(times_of("Timer1"), (std::vector<int64_t>{10, 20, 525, 1025, 1101, 1110, 1120}));
    EXPECT_EQ(timers_.interval("Timer1"), 10ms);
}

TEST_F(TickTimersTest, StoppedTimersTickNoMore) {
    timers_.add("Timer1", 10, true, record("Timer1"));
    timers_.add_own(20, record("own"));
    timers_.start();
    run_until(20);
    timers_.stop();
    run_until(100);
    EXPECT_EQ(times_of("Timer1"), (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(times_of("own"), (std::vector<int64_t>{20}));
}

TEST(NoticeQueue, NoticesFromOtherThreadsArriveInTheirOrderAndWakeTheLoopUntilTaken) {
    NoticeQueue<std::pair<int, int>> queue;
    ASSERT_GE(queue.fd(), 0);
    EXPECT_FALSE(readable(queue.fd()));
    EXPECT_TRUE(queue.take().empty());
    constexpr int kThreads = 4, kEach = 500;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&queue, t] {
                for (int i = 0; i < kEach; ++i) queue.post({t, i});
            });
    }
    EXPECT_TRUE(readable(queue.fd()));
    const auto taken = queue.take();
    EXPECT_FALSE(readable(queue.fd()));
    ASSERT_EQ(taken.size(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& [t, i] : taken) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

class FakeLoopWindow : public LoopWindow {
public:
    void close_request() override { events.push_back("close"); }
    void media_done(const std::string& control, int16_t code) override {
        events.push_back(control + " " + std::to_string(code));
    }
    std::vector<std::string> events;
};

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(connection_), 0);
        // A handler of the test's own: the closing signal, once the window has gone, is not
        // held for the test process's end (close_on_signal.h).
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGTERM, &action, &saved_), 0);
        CloseOnSignal::take_request();
    }
    void TearDown() override {
        ::close(connection_[0]);
        ::close(connection_[1]);
        ::sigaction(SIGTERM, &saved_, nullptr);
    }
    Clock::time_point far() const { return Clock::now() + 60s; }
    int connection_[2] = {-1, -1};
    struct sigaction saved_ {};
    EventLoop loop_;
    FakeLoopWindow window_;
};

TEST_F(EventLoopTest, TheWaitEndsWhenTheConnectionCanBeRead) {
    EXPECT_FALSE(loop_.wait(connection_[0], Clock::time_point{})) << "nothing there: a past deadline only looks";
    ASSERT_EQ(::write(connection_[1], "x", 1), 1);
    EXPECT_TRUE(loop_.wait(connection_[0], far()));
    loop_.hand_over(window_);
    EXPECT_TRUE(window_.events.empty());
}

TEST_F(EventLoopTest, ACompletionFromAnotherThreadWakesTheWaitAndReachesTheWindowInOrder) {
    std::jthread player([this] {
        loop_.post_media_done("MMControl1", 1);
        loop_.post_media_done("MMControl2", 4);
    });
    player.join();
    EXPECT_FALSE(loop_.wait(connection_[0], far())) << "woken, with nothing on the connection";
    loop_.hand_over(window_);
    EXPECT_EQ(window_.events, (std::vector<std::string>{"MMControl1 1", "MMControl2 4"}));
    window_.events.clear();
    loop_.hand_over(window_);
    EXPECT_TRUE(window_.events.empty()) << "each completion is handed over once";
}

TEST_F(EventLoopTest, ASignalWhileShownWakesTheWaitAsACloseRequestBeforeTheCompletions) {
    {
        CloseOnSignal close_on_signal;
        loop_.post_media_done("MMControl1", 1);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_FALSE(loop_.wait(connection_[0], far()));
        loop_.hand_over(window_);
    }
    EXPECT_EQ(window_.events, (std::vector<std::string>{"close", "MMControl1 1"}));
}

}  // namespace
}  // namespace tunnix::posix
