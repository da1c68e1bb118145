#pragma once
// A fine periodic tick for a window: winmm's multimedia timer (1 ms resolution) posts one
// message at a time to the window; while a tick is pending or being handled no other is posted,
// so a slow handler drops ticks instead of queueing them, and ticks never nest.

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace tunnix::win32 {

class FrameTimer {
public:
    FrameTimer(HWND target, UINT message, WPARAM tag) : target_(target), message_(message), tag_(tag) {}
    ~FrameTimer() { stop(); }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    // Restarts at the given period; 0 or less stops.
    void start(int32_t interval_ms);
    void stop();
    // The window calls this when it has finished handling a tick.
    void tick_done() { pending_.store(false); }

private:
    static void CALLBACK fire(UINT id, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR);

    HWND target_;
    UINT message_;
    WPARAM tag_;
    UINT id_ = 0;
    bool fine_period_ = false;
    std::atomic<bool> pending_{false};
};

}  // namespace tunnix::win32
