#pragma once
// Which ticks of the frame timer are drawn: no more pictures than the display can show, and
// none while it is off. The tick itself stays as the form sets it; only the drawing is skipped.
//
// A layer tells the pacer the display's refresh period (zero when it does not know it: then
// every tick is drawn) and whether the display is on, and asks it on each tick. Draws are due
// at a time advanced by one period at each draw, so a 60 Hz display under 10 ms ticks gets 60
// draws a second, spread as evenly as the ticks allow; a display faster than the ticks gets
// every tick. While the display is off no tick is drawn and the timer runs at the slow interval,
// which is all the layer's check for the display coming back needs; the first tick after it
// comes on is drawn.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tunnix {

// The frame timer's interval while the display is off.
inline constexpr int32_t kDisplayOffIntervalMs = 250;

class FramePacer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Period = std::chrono::nanoseconds;

    // period 0 (or less): not known, every tick is drawn. A new period starts afresh: the next
    // tick is drawn.
    void set_refresh_period(Period period);
    Period refresh_period() const { return period_; }

    // Returns true when the state changed (the layer then sets the timer's interval again).
    bool set_display_on(bool on);
    bool display_on() const { return on_; }

    // Asked once for each tick at now: true when the tick is to be drawn. A true answer counts
    // as a draw.
    bool frame_wanted(TimePoint now);

    // The interval for a timer the form set to form_interval_ms: its own while the display is
    // on, at least the slow interval while it is off. A stopped timer (0) stays stopped.
    int32_t timer_interval_ms(int32_t form_interval_ms) const;

private:
    Period period_{0};
    bool on_ = true;
    std::optional<TimePoint> due_;  // empty: the next tick is drawn
};

}  // namespace tunnix
