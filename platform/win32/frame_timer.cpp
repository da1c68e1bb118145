#include "platform/win32/frame_timer.h"

#include <windows.h>
#include <mmsystem.h>

namespace tunnix::win32 {

void FrameTimer::start(int32_t interval_ms) {
    stop();
    if (interval_ms <= 0) return;
    // The system's default 15.6 ms clock would turn 10 ms into 64 ticks per second.
    fine_period_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    pending_.store(false);
    id_ = timeSetEvent(static_cast<UINT>(interval_ms), 1, &FrameTimer::fire, reinterpret_cast<DWORD_PTR>(this),
                       TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
}

void FrameTimer::stop() {
    if (id_ != 0) timeKillEvent(id_);  // synchronous: no callback runs after it returns
    id_ = 0;
    if (fine_period_) timeEndPeriod(1);
    fine_period_ = false;
}

void CALLBACK FrameTimer::fire(UINT, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR) {
    auto* timer = reinterpret_cast<FrameTimer*>(self);
    if (!timer->pending_.exchange(true)) {
        if (!PostMessageA(timer->target_, timer->message_, timer->tag_, 0)) timer->pending_.store(false);
    }
}

}  // namespace tunnix::win32
