#pragma once
// A display's refresh rate, as a system reports it, turned into the period the frame pacer
// takes. Systems give the rate as a ratio (X's mode: dot clock over the pixels of a frame;
// DWM: a numerator and denominator) or in whole hertz (Windows' display settings, over 1).

#include <cstdint>

#include "saver/frame_pacer.h"

namespace tunnix {

// The period of numerator / denominator hertz, rounded to the nearest nanosecond; zero (not
// known) for a zero denominator or a rate under 2 Hz, which Windows reports as 0 or 1 for
// "the hardware's default" and no real display refreshes at.
FramePacer::Period refresh_period(uint64_t numerator, uint64_t denominator = 1);

}  // namespace tunnix
