/*
 * Keeps a list of timers: named ones belong to the form, unnamed ones to the layer, and each has
 * an interval and a next deadline. Named timers wait for start, and slow_to can stretch their
 * period to at least a given length; unnamed ones run from the moment they are added and are never
 * slowed. run_due calls each due tick, moves its deadline on by one period and drops missed ticks,
 * then returns the earliest deadline for the loop to sleep until. stop ends all ticking for good.
 */
#include "platform/posix/tick_timers.h"

#include <algorithm>

namespace tunnix::posix {

namespace {

// A negative interval is clamped to 0, which ticks() treats as not ticking.
TickTimers::Clock::duration milliseconds(int32_t ms) { return std::chrono::milliseconds(std::max(0, ms)); }

}  // namespace

TickTimers::TickTimers(Now now) : now_(std::move(now)) {}

void TickTimers::add(std::string name, int32_t interval_ms, bool enabled, std::function<void()> tick) {
    Timer t;
    t.name = std::move(name);
    t.interval = milliseconds(interval_ms);
    t.enabled = enabled;
    t.tick = std::move(tick);
    // A timer added after start first ticks one period from now; before start, start() sets its
    // deadline.
    if (started_) t.next = now_() + period(t);
    timers_.push_back(std::move(t));
}

void TickTimers::add_own(int32_t interval_ms, std::function<void()> tick) {
    Timer t;
    // Forced to at least 1 ms, so the layer's own timer always ticks; an interval of 0 becomes 1
    // ms.
    t.interval = milliseconds(std::max(1, interval_ms));
    t.enabled = true;
    t.next = now_() + t.interval;
    t.tick = std::move(tick);
    timers_.push_back(std::move(t));
}

void TickTimers::start() {
    if (started_) return;
    started_ = true;
    const Clock::time_point now = now_();
    for (Timer& t : timers_)
        if (!t.name.empty()) t.next = now + period(t);
}

void TickTimers::stop() { stopped_ = true; }

bool TickTimers::ticks(const Timer& t) const {
    // Unnamed timers tick without start, named ones only after it; a zero interval never ticks.
    return !stopped_ && t.enabled && t.interval > Clock::duration::zero() && (t.name.empty() || started_);
}

TickTimers::Clock::duration TickTimers::period(const Timer& t) const {
    // With an interval of 50 ms and slowed_ at 1000 ms the period is 1000 ms; when slowed_ is 0
    // the period is the timer's own interval.
    return t.name.empty() ? t.interval : std::max(t.interval, slowed_);
}

TickTimers::Timer* TickTimers::find(std::string_view name) {
    for (Timer& t : timers_)
        if (!t.name.empty() && t.name == name) return &t;
    return nullptr;
}

const TickTimers::Timer* TickTimers::find(std::string_view name) const {
    // The const overload reuses the non-const search.
    return const_cast<TickTimers*>(this)->find(name);
}

void TickTimers::set_interval(std::string_view name, int32_t interval_ms) {
    Timer* t = find(name);
    if (!t) return;
    t->interval = milliseconds(interval_ms);
    t->next = now_() + period(*t);
    // Tells run_due, when this is called from the timer's own tick, that the deadline was already
    // set, so no period is added on top.
    t->rescheduled = true;
}

void TickTimers::slow_to(int32_t interval_ms) {
    const Clock::duration slowed = milliseconds(interval_ms);
    if (slowed == slowed_) return;
    slowed_ = slowed;
    const Clock::time_point now = now_();
    for (Timer& t : timers_) {
        if (t.name.empty()) continue;
        // Slowing puts the next tick one slowed period from now; going back to 0 makes every named
        // timer due at once.
        t.next = slowed_ > Clock::duration::zero() ? now + period(t) : now;
        t.rescheduled = true;
    }
}

TickTimers::Clock::time_point TickTimers::run_due() {
    const Clock::time_point now = now_();
    for (Timer& t : timers_) {
        if (!ticks(t) || now < t.next) continue;
        t.rescheduled = false;
        t.tick();
        // A tick that rescheduled or disabled its own timer keeps what it set.
        if (t.rescheduled || !ticks(t)) continue;
        t.next += period(t);
        // Ticks missed while the program was held up are dropped, not caught up.
        if (const Clock::time_point after = now_(); t.next <= after) t.next = after + period(t);
    }
    return next_due();
}

TickTimers::Clock::time_point TickTimers::next_due() const {
    // When nothing ticks, the deadline is an hour away, which caps how long the loop sleeps.
    Clock::time_point next = now_() + std::chrono::hours(1);
    for (const Timer& t : timers_)
        if (ticks(t)) next = std::min(next, t.next);
    return next;
}

TickTimers::Clock::duration TickTimers::interval(std::string_view name) const {
    const Timer* t = find(name);
    return t && ticks(*t) ? period(*t) : Clock::duration::zero();
}

}  // namespace tunnix::posix
