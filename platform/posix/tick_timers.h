#pragma once
// The window's timers as the native layers' event loops run them: the form's, by name, and the
// layer's own. A tick runs when its time has come and the loop turns; ticks missed while the
// program was held up are dropped, not caught up, as a Windows timer drops them. The loop asks
// for the next deadline to sleep until.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>

namespace tunnix::posix {

class TickTimers {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // now: the clock read (a test's own; the steady clock by default).
    explicit TickTimers(Now now = Clock::now);

    // A form's timer, still until start; it ticks while enabled with an interval above 0.
    void add(std::string name, int32_t interval_ms, bool enabled, std::function<void()> tick);
    // One of the layer's own, ticking from now on, never slowed.
    void add_own(int32_t interval_ms, std::function<void()> tick);
    // The form's timers begin: each first ticks an interval from now.
    void start();
    // Every timer stops for good.
    void stop();

    // A new interval, from now; 0 stops the timer (a Windows timer's Interval of 0).
    void set_interval(std::string_view name, int32_t interval_ms);
    // While the display is off: the form's timers tick at most every interval_ms, from now.
    // 0 gives them back their own intervals, the next tick due at once.
    void slow_to(int32_t interval_ms);

    // Runs the ticks that are due; returns the next deadline (an hour away when none ticks).
    Clock::time_point run_due();
    Clock::time_point next_due() const;

    // What a timer does now: its interval as it ticks (slowed or not), 0 when it does not tick.
    Clock::duration interval(std::string_view name) const;

private:
    struct Timer {
        std::string name;  // empty: the layer's own
        Clock::duration interval{};
        bool enabled = false;
        Clock::time_point next{};
        bool rescheduled = false;  // by the tick itself
        std::function<void()> tick;
    };
    bool ticks(const Timer& t) const;
    Clock::duration period(const Timer& t) const;
    Timer* find(std::string_view name);
    const Timer* find(std::string_view name) const;

    Now now_;
    std::list<Timer> timers_;  // a tick may add one: the others stay where they are
    bool started_ = false;
    bool stopped_ = false;
    Clock::duration slowed_{};
};

}  // namespace tunnix::posix
