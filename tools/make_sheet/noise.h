#pragma once
// Integer hashing and gradient noise that can wrap around: a pattern that is periodic in a
// coordinate can turn about the core, or loop in time, without a seam.

#include <cstdint>

#include "det_math.h"

namespace noise {

inline uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Sequential generator for grain: one stream per (seed, stream).
class Rng {
public:
    Rng(uint64_t seed, uint64_t stream) : state_(splitmix64(seed ^ splitmix64(stream))) {}
    uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 bits.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Roughly normal, mean 0, deviation 1 (sum of four uniforms; bounded, no log needed).
    double gauss() {
        const double s = uniform() + uniform() + uniform() + uniform();
        return (s - 2.0) * 1.7320508075688772;
    }

private:
    uint64_t state_;
};

inline int64_t wrap(int64_t i, int64_t period) {
    if (period <= 0) return i;
    const int64_t m = i % period;
    return m < 0 ? m + period : m;
}

inline uint64_t hash3(uint64_t seed, int64_t a, int64_t b) {
    return splitmix64(seed ^ splitmix64(uint64_t(a) * 0x8CB92BA72F3D8DD7ull ^
                                        splitmix64(uint64_t(b) + 0x632BE59BD9B4E019ull)));
}

struct Grad {
    double x, y;
};

// Sixteen unit directions, made once from our own cosine.
inline const Grad* gradients() {
    static const Grad* table = [] {
        static Grad g[16];
        for (int i = 0; i < 16; ++i) {
            const double u = (double(i) + 0.5) / 16.0;
            g[i] = {det::cos_turns(u), det::sin_turns(u)};
        }
        return g;
    }();
    return table;
}

// Gradient noise in about [-0.7, 0.7]; wraps with period px in x and py in y when they are
// positive (whole lattice cells).
inline double gradient(uint64_t seed, double x, double y, int64_t px = 0, int64_t py = 0) {
    const double fx0 = det::floor(x);
    const double fy0 = det::floor(y);
    const int64_t ix = int64_t(fx0);
    const int64_t iy = int64_t(fy0);
    const double fx = x - fx0;
    const double fy = y - fy0;
    const Grad* g = gradients();
    auto corner = [&](int64_t cx, int64_t cy, double dx, double dy) {
        const Grad& d = g[hash3(seed, wrap(cx, px), wrap(cy, py)) & 15u];
        return d.x * dx + d.y * dy;
    };
    const double n00 = corner(ix, iy, fx, fy);
    const double n10 = corner(ix + 1, iy, fx - 1.0, fy);
    const double n01 = corner(ix, iy + 1, fx, fy - 1.0);
    const double n11 = corner(ix + 1, iy + 1, fx - 1.0, fy - 1.0);
    const double ux = fx * fx * fx * (fx * (fx * 6.0 - 15.0) + 10.0);
    const double uy = fy * fy * fy * (fy * (fy * 6.0 - 15.0) + 10.0);
    return det::mix(det::mix(n00, n10, ux), det::mix(n01, n11, ux), uy);
}

}  // namespace noise
