#include "saver/frame_pacer.h"

#include <algorithm>

namespace tunnix {

void FramePacer::set_refresh_period(Period period) {
    period_ = std::max(Period{0}, period);
    due_.reset();
}

bool FramePacer::set_display_on(bool on) {
    if (on == on_) return false;
    on_ = on;
    due_.reset();
    return true;
}

bool FramePacer::frame_wanted(TimePoint now) {
    if (!on_) return false;
    if (period_ <= Period{0}) return true;
    if (due_ && now < *due_) return false;
    // The next draw is due one period after this one was due, not after it happened, so a
    // tick that comes late does not lower the rate. Held up for longer than a period, the
    // count starts again from now rather than drawing the missed ones in a burst.
    due_ = due_ ? *due_ + period_ : now + period_;
    if (*due_ <= now) due_ = now + period_;
    return true;
}

int32_t FramePacer::timer_interval_ms(int32_t form_interval_ms) const {
    if (on_ || form_interval_ms <= 0) return form_interval_ms;
    return std::max(form_interval_ms, kDisplayOffIntervalMs);
}

}  // namespace tunnix
