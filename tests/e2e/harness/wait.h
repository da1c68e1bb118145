#pragma once
// Tests wait for the state they mean: a predicate polled until it holds or a deadline passes.
// The deadline only bounds a failing run; a passing run never waits for it.

#include <chrono>
#include <thread>

namespace tunnix::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Polls pred until it holds (true) or the deadline passes (false). The pause between polls
// only spares the processor; every poll looks afresh.
template <class Pred>
bool wait_until(Pred&& pred, Clock::time_point deadline, milliseconds pause = 5ms) {
    for (;;) {
        if (pred()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}

template <class Pred>
bool wait_until(Pred&& pred, milliseconds timeout, milliseconds pause = 5ms) {
    return wait_until(pred, Clock::now() + timeout, pause);
}

// True when pred holds at every poll throughout the period: what a test asserts about
// something that must not happen (a resting pointer ending the saver), checked all along.
template <class Pred>
bool holds_throughout(Pred&& pred, milliseconds period, milliseconds pause = 5ms) {
    const auto end = Clock::now() + period;
    do {
        if (!pred()) return false;
        std::this_thread::sleep_for(pause);
    } while (Clock::now() < end);
    return pred();
}

}  // namespace tunnix::e2e
