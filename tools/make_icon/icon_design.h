#pragma once
// The icon's design, shared by the 16-colour .ico writer and the PNG writer of the larger
// sizes: the palette, the shade at any point of the 32 x 32 picture, and its round outline.
//
// Deterministic: only + - * / and sqrt (which IEEE 754 rounds exactly) on doubles; build with
// contraction off.

#include <array>
#include <cmath>
#include <cstdint>

namespace icon_design {

constexpr int kSize = 32;
constexpr int kColours = 16;
constexpr int kSub = 4;  // subsamples per pixel and axis, to smooth the streaks' edges
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

// Dark violet ramp for the tunnel wall and the rim, lavender, silver and pale yellow for the
// streaks, near-white for the core. Index 0 is black: the transparent background's XOR colour.
constexpr std::array<std::array<uint8_t, 3>, kColours> kPalette = {{
    {0, 0, 0},
    {22, 6, 38},
    {40, 12, 68},
    {62, 22, 102},
    {88, 38, 138},
    {118, 66, 172},
    {150, 108, 204},
    {182, 152, 230},
    {210, 190, 244},
    {128, 128, 150},
    {176, 176, 196},
    {218, 218, 230},
    {214, 190, 100},
    {246, 236, 176},
    {252, 250, 232},
    {255, 255, 255},
}};

inline double floor_d(double x) {
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1.0 : t;
}

inline double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

inline Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// atan(z) for |z| <= 1 by its series after two argument halvings (|z| <= 0.2).
inline double atan_unit(double z) {
    for (int i = 0; i < 2; ++i) z = z / (1.0 + std::sqrt(1.0 + z * z));
    const double z2 = z * z;
    double s = 0.0;
    for (int n = 25; n >= 1; n -= 2) s = 1.0 / n - s * z2;
    return 4.0 * z * s;
}

// Angle of (x, y) in turns, 0 to 1.
inline double angle_turns(double x, double y) {
    if (x == 0 && y == 0) return 0;
    const double ax = x < 0 ? -x : x;
    const double ay = y < 0 ? -y : y;
    double a = ax >= ay ? atan_unit(ay / ax) : kPi / 2 - atan_unit(ax / ay);
    if (x < 0) a = kPi - a;
    if (y < 0) a = -a;
    const double t = a / (2 * kPi);
    return t < 0 ? t + 1 : t;
}

// 1 at the middle of a streak, falling linearly to 0 a third of the way to either neighbour.
inline double streak(double t) {
    const double d = t - 0.5;
    return clamp01(1.0 - (d < 0 ? -d : d) * 3.0);
}

// The colour at point (x, y), in pixels from the icon's top-left corner.
inline Rgb shade(double x, double y) {
    // The vanishing point sits a little up and right of the middle.
    const double cx = 18.2, cy = 13.4;
    const double dx = x - cx, dy = y - cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double edge = std::sqrt((x - 16) * (x - 16) + (y - 16) * (y - 16)) / 16.0;  // 1 at the rim

    const Rgb wall_far{70, 30, 118};
    const Rgb wall_near{24, 6, 40};
    Rgb c = mix(wall_far, wall_near, clamp01(r / 15.0));

    // Three arms winding inwards: along each, the angle advances as the radius shrinks.
    const double u = angle_turns(dx, dy) * 3.0 + 10.0 / (r + 3.0) - r * 0.03;
    const double arm = floor_d(u);
    const int which = static_cast<int>(arm - 3.0 * floor_d(arm / 3.0));
    const Rgb arm_colour[3] = {{190, 160, 236}, {212, 212, 226}, {250, 226, 120}};
    const double fade = clamp01(1.35 - r / 16.0);
    c = mix(c, arm_colour[which], streak(u - arm) * fade);

    // The bright core.
    const double glow = 1.0 / (1.0 + (r * r) / 5.0);
    c = mix(c, Rgb{255, 255, 246}, clamp01(glow * 1.4));

    // Darken towards the round rim.
    c = mix(c, Rgb{30, 8, 52}, clamp01((edge - 0.82) / 0.18));
    return c;
}

inline int nearest_index(Rgb c) {
    int best = 0;
    double best_d = 1e300;
    for (int i = 0; i < kColours; ++i) {
        const double dr = c.r - kPalette[i][0], dg = c.g - kPalette[i][1], db = c.b - kPalette[i][2];
        // Weighted towards green, as the eye is.
        const double d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Inside the round shape: pixel centres within 15.8 pixels of the middle, in whole numbers.
inline bool inside(int x, int y) {
    const int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
    return dx * dx + dy * dy <= 998;
}

// The same round outline for any point of the 32 x 32 picture, for pictures drawn larger.
inline bool inside_point(double x, double y) {
    const double dx = 2 * x - kSize, dy = 2 * y - kSize;
    return dx * dx + dy * dy <= 998;
}

}  // namespace icon_design
