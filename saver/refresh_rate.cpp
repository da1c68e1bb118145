#include "saver/refresh_rate.h"

#include <cmath>

namespace tunnix {

FramePacer::Period refresh_period(uint64_t numerator, uint64_t denominator) {
    if (denominator == 0 || numerator / 2 < denominator) return FramePacer::Period{0};
    // In floating point: a ratio's denominator times a billion can pass 64 bits.
    return FramePacer::Period{std::llround(1e9 * double(denominator) / double(numerator))};
}

}  // namespace tunnix
