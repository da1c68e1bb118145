#pragma once
// Elementary functions built only from + - * / and sqrt, which IEEE 754 rounds exactly, so
// that the sheet comes out byte for byte the same on every machine, compiler and libm.
// Accuracy is about 1e-12, far more than 8-bit pixels need.

#include <bit>
#include <cmath>
#include <cstdint>

namespace det {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 6.28318530717958647692;
inline constexpr double kLn2 = 0.69314718055994530942;

// Largest integer not above x (exact for |x| < 2^52).
inline double floor(double x) {
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1.0 : t;
}

inline double fract(double x) { return x - floor(x); }

inline double clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

inline double mix(double a, double b, double t) { return a + (b - a) * t; }

inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// sin(2 pi u) for u in turns.
inline double sin_turns(double u) {
    double r = u - floor(u + 0.5);  // [-0.5, 0.5)
    // Fold onto [-0.25, 0.25] where the series converges fast.
    if (r > 0.25) r = 0.5 - r;
    if (r < -0.25) r = -0.5 - r;
    const double x = r * kTwoPi;
    const double x2 = x * x;
    double s = 1.0;
    for (int n = 23; n >= 3; n -= 2) s = 1.0 - s * x2 / (double(n) * double(n - 1));
    const double v = x * s;
    return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
}

inline double cos_turns(double u) { return sin_turns(u + 0.25); }
inline double sin(double x) { return sin_turns(x / kTwoPi); }
inline double cos(double x) { return cos_turns(x / kTwoPi); }

// 2^k for whole k in [-1022, 1023], built from its bits.
inline double exp2_int(int64_t k) {
    return std::bit_cast<double>(uint64_t(k + 1023) << 52);
}

inline double exp(double x) {
    if (x < -700.0) return 0.0;
    if (x > 700.0) x = 700.0;
    const double k = floor(x / kLn2 + 0.5);
    const double r = x - k * kLn2;  // |r| <= ln2 / 2
    double s = 1.0;
    for (int n = 16; n >= 1; --n) s = 1.0 + s * r / double(n);
    return s * exp2_int(static_cast<int64_t>(k));
}

// Natural logarithm, x > 0.
inline double log(double x) {
    if (x <= 0.0) return -1e300;
    int e = 0;
    while (x > 1.4142135623730951) { x *= 0.5; ++e; }
    while (x < 0.7071067811865476) { x *= 2.0; --e; }
    const double z = (x - 1.0) / (x + 1.0);  // |z| < 0.172
    const double z2 = z * z;
    double s = 0.0;
    for (int n = 29; n >= 1; n -= 2) s = 1.0 / double(n) + s * z2;
    return 2.0 * z * s + double(e) * kLn2;
}

inline double pow(double x, double y) { return x <= 0.0 ? 0.0 : exp(y * log(x)); }

// atan for |z| <= 1.
inline double atan_unit(double z) {
    // Two half-angle reductions bring |z| below 0.2 where the series is short.
    z = z / (1.0 + std::sqrt(1.0 + z * z));
    z = z / (1.0 + std::sqrt(1.0 + z * z));
    const double z2 = z * z;
    double s = 0.0;
    for (int n = 25; n >= 1; n -= 2) s = 1.0 / double(n) - s * z2;
    return 4.0 * z * s;
}

// Angle of (x, y) in turns, in [-0.5, 0.5].
inline double atan2_turns(double y, double x) {
    if (x == 0.0 && y == 0.0) return 0.0;
    const double ax = x < 0 ? -x : x;
    const double ay = y < 0 ? -y : y;
    double a = ay <= ax ? atan_unit(ay / ax) : kPi / 2 - atan_unit(ax / ay);
    if (x < 0) a = kPi - a;
    if (y < 0) a = -a;
    return a / kTwoPi;
}

}  // namespace det
