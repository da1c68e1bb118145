#include "tunnel.h"

#include <cmath>
#include <cstdint>

#include "det_math.h"
#include "noise.h"

namespace tunnel {

namespace {

using det::clamp;
using det::mix;
using det::smoothstep;

constexpr uint64_t kSeed = 0x7475'6E6E'6978'0001ull;  // "tunnix", 1
constexpr int kSuper = 3;                              // samples per pixel along each axis
constexpr double kArms = 4.0;                          // the streaks' pattern repeats this often round

struct Rgb {
    double r, g, b;
};

Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb lerp(Rgb a, Rgb b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }
// Light added the way a bright source adds to a lit surface: never past white.
Rgb screen(Rgb base, Rgb light, double k) {
    return {1.0 - (1.0 - base.r) * (1.0 - clamp(light.r * k, 0.0, 1.0)),
            1.0 - (1.0 - base.g) * (1.0 - clamp(light.g * k, 0.0, 1.0)),
            1.0 - (1.0 - base.b) * (1.0 - clamp(light.b * k, 0.0, 1.0))};
}

uint64_t seed_of(uint64_t layer) { return noise::splitmix64(kSeed + layer); }

// A bump over the cycle: 1 at frame `peak`, 0 at frame `trough`, easing in and out of both,
// so the two need not be half a cycle apart.
double cycle_bump(double t, double peak, double trough) {
    const double n = kFrames;
    auto wrap = [n](double v) { return v - n * det::floor(v / n); };
    const double u = wrap(t - peak);
    const double fall = wrap(trough - peak);
    if (u <= fall) return 0.5 + 0.5 * det::cos_turns(0.5 * u / fall);
    return 0.5 - 0.5 * det::cos_turns(0.5 * (u - fall) / (n - fall));
}

// Like cycle_bump, but pointed at the peak: a flare rather than a swell. Half of it falls
// evenly all the way, so it is still visibly on its way down just before the trough and on
// its way back up just after it, rather than idling round the trough for several frames.
double cycle_flare(double t, double peak, double trough) {
    const double n = kFrames;
    auto wrap = [n](double v) { return v - n * det::floor(v / n); };
    const double u = wrap(t - peak);
    const double fall = wrap(trough - peak);
    const double d = u <= fall ? u / fall : (n - u) / (n - fall);  // 0 at the peak, 1 at the trough
    return clamp(0.5 * (1.0 - d) + 0.5 * (1.0 - det::sin_turns(0.25 * d)), 0.0, 1.0);
}

struct Frame {
    double phase;      // 0..1 over the cycle
    double cx, cy;     // the core
    double glow;       // core radius in pixels
    double shine;      // the core's strength over the cycle, 0 at its weakest, 1 at its strongest
    double light;      // brightness of the wall
    double twist;      // turns of spiral per unit of log radius
};

Frame frame_params(int t) {
    Frame f{};
    f.phase = double(t) / kFrames;
    const double p = f.phase;
    f.cx = 111.0 + 4.5 * det::cos_turns(p + 0.10);
    f.cy = 67.0 + 8.0 * det::sin_turns(p + 0.30);
    f.shine = cycle_flare(t, 4.0, 12.0);
    f.glow = 10.0 + 11.0 * f.shine;
    f.light = 0.86 + 0.2 * cycle_bump(t, 8.0, 20.5);
    f.twist = 0.22 + 0.012 * det::sin_turns(p + 0.15);
    return f;
}

// Where the fold's lit edge runs in row y.
double fold_edge(const Frame& f, double y) {
    const double v = y / kHeight;
    return 174.0 + 8.0 * det::sin_turns(0.75 * v - f.phase) +
           5.0 * det::sin_turns(1.6 * v + 2.0 * f.phase + 0.25) +
           4.0 * det::sin_turns(f.phase + 0.6) * (2.0 * v - 1.0);
}

// Grey of brightness lum with a little colour: h -1 lavender, 0 silver, +1 pale yellow.
// Shadows lean to blue-violet, highlights to cream.
Rgb wall_colour(double lum, double h) {
    const Rgb lavender{0.05, -0.05, 0.07};
    const Rgb yellow{0.06, 0.025, -0.13};
    const Rgb shadow{-0.01, -0.03, 0.07};
    const Rgb cream{0.02, 0.01, -0.06};
    Rgb tint = h < 0 ? lavender * -h : yellow * h;
    // Lavender belongs to the middle tones and pale yellow to the light ones.
    tint = (h < 0 ? tint * (smoothstep(0.2, 0.6, lum) * (1.0 - smoothstep(0.7, 0.9, lum)))
                  : tint * smoothstep(0.4, 0.8, lum)) +
           shadow * (1.0 - smoothstep(0.1, 0.6, lum)) +
           cream * smoothstep(0.6, 0.95, lum);
    return Rgb{lum, lum, lum} + tint * std::sqrt(clamp(lum, 0.0, 1.0));
}

// The tunnel wall and the core at (x, y).
Rgb wall(const Frame& f, double x, double y) {
    const double dx = x - f.cx;
    const double dy = (y - f.cy) * 1.08;
    const double r = std::sqrt(dx * dx + dy * dy) + 1e-6;
    const double a = det::atan2_turns(dy, dx);
    const double rho = det::log(r / 24.0);
    const double p = f.phase;

    // The light on the wall and the bends in it stay put; the streaks sweep through them.
    const double sig_still = a + f.twist * rho;
    const double warp = 0.05 * noise::gradient(seed_of(1), sig_still * 6.0, rho * 1.3, 6, 0);
    const double band = noise::gradient(seed_of(2), sig_still * 4.0, rho * 0.8 + 3.1, 4, 0);

    // The streaks' pattern repeats kArms times round, so turning by 1/kArms of a turn over
    // the cycle brings it back to the start. They gather in bundles of differing strength
    // and carry their colours with them.
    const double sig = (sig_still + warp - p / kArms) * kArms;
    const double n1 = noise::gradient(seed_of(3), sig * 15.0, rho * 1.6, 15, 0);
    const double n2 = noise::gradient(seed_of(4), sig * 34.0, rho * 3.1 + 7.7, 34, 0);
    const double bundle = noise::gradient(seed_of(8), sig * 4.0, rho * 1.1 + 1.9, 4, 0);
    const double ridge1 = clamp(1.0 - std::fabs(n1) * 2.2, 0.0, 1.0);
    const double ridge2 = clamp(1.0 - std::fabs(n2) * 2.2, 0.0, 1.0);
    const double strength = clamp(0.55 + 1.3 * bundle, 0.1, 1.3);
    // The finest threads fade outwards, where the swirl moves fastest and smears them.
    const double fine = 0.4 * (1.0 - 0.6 * smoothstep(40.0, 150.0, r));
    const double streak =
        (ridge1 * ridge1 * ridge1 * 0.7 + ridge2 * ridge2 * ridge2 * ridge2 * fine) * strength;
    const double hue_at = (sig - 0.2 * f.twist * kArms * rho) * 2.0;
    const double hue = clamp(2.6 * noise::gradient(seed_of(5), hue_at, rho * 0.7 + 5.3, 2, 0), -1.0, 1.0);

    const double vignette = 1.0 - 0.4 * smoothstep(50.0, 190.0, r);
    const double near_core = det::exp(-r / 50.0);
    double lum = (0.42 + 0.13 * band + 0.30 * near_core +
                  streak * (0.55 + 0.2 * (band + 0.5))) * vignette *
                 mix(1.0, f.light, smoothstep(1.2 * f.glow, 3.0 * f.glow, r));
    // A soft shoulder: bright streaks run into near-white rather than clipping. Their
    // highlights are the core's light caught on the wall, so how close to white they come
    // follows the core's strength.
    const double headroom = 0.3 * mix(0.5, 1.0, f.shine);
    lum = lum < 0.7 ? lum : 0.7 + headroom * (1.0 - det::exp(-(lum - 0.7) / headroom));
    Rgb c = wall_colour(lum, clamp(hue + 0.6 * near_core, -1.0, 1.0));

    // The core: near-white, ringed with pale yellow.
    const double q = r / f.glow;
    if (q > 6.0) return c;
    // A flat-topped disc whose edge falls quickly, so its size hardly depends on the wall
    // behind it, inside a softer halo.
    const double q2 = q * q;
    const double core = det::exp(-q2 * q2) * 0.85 + det::exp(-q2 * 0.5) * 0.3;
    const double rim_d = (q - 1.05) / 0.4;
    const double rim = det::exp(-rim_d * rim_d);
    c = screen(c, Rgb{1.0, 0.93, 0.66}, 0.85 * rim);
    return screen(c, Rgb{1.0, 1.0, 0.97}, core);
}

// Everything at (x, y); ex is where the fold's edge runs in this row.
Rgb sample(const Frame& f, double x, double y, double ex) {
    const double p = f.phase;
    // The fold: a dark violet sheet down the right-hand third. Just inside its lit edge lies
    // the deepest crease; further in, the sheet turns back towards the light, streaked along
    // its length; beyond it the wall comes back, dimmer.
    const double into = x - ex;
    const double inside = smoothstep(-1.0, 2.0, into) * (1.0 - 0.6 * smoothstep(24.0, 56.0, into));
    Rgb c = inside < 1.0 ? wall(f, x, y) : Rgb{0, 0, 0};
    if (inside <= 0.0) return c;
    const double along = y / 45.0 - 4.0 * p + 0.5 * det::sin_turns(into / 70.0);
    const double fn = noise::gradient(seed_of(6), into / 6.0 + 11.0, along, 0, 4);
    const double fn2 = noise::gradient(seed_of(9), into / 2.5 + 3.0, along * 2.0, 0, 8);
    const double fold_streak = clamp(1.0 - std::fabs(fn) * 2.4, 0.0, 1.0);
    const double fold_fine = clamp(1.0 - std::fabs(fn2) * 2.4, 0.0, 1.0);
    const double turn = smoothstep(4.0, 45.0, into);
    const double fold_lum = 0.08 + 0.10 * turn +
                            (0.09 + 0.10 * turn) * fold_streak * fold_streak * fold_streak +
                            0.05 * fold_fine * fold_fine;
    const Rgb violet = Rgb{fold_lum * 1.08, fold_lum * 0.88, fold_lum * 1.34};
    c = lerp(c, violet, inside);
    if (into > 15.0) return c;

    // Glints: short bright dashes at irregular places along the edge, twinkling over the cycle.
    // They catch the core's light, so they burn whitest when it does.
    const double catch_light = mix(0.45, 1.0, f.shine);
    const double g1 = noise::gradient(seed_of(7), y / 13.0, p * 4.0, 0, 4);
    const double g2 = noise::gradient(seed_of(10), y / 5.5 + 5.0, p * 7.0, 0, 7);
    const double spark = smoothstep(0.02, 0.32, g1 + 0.6 * g2);
    const double e = into + 0.3;
    const double glint_line = det::exp(-e * e / 1.4);
    const double bloom = det::exp(-e * e / 12.0);
    c = screen(c, Rgb{0.92, 0.90, 1.0}, glint_line * 0.42);
    c = screen(c, Rgb{1.0, 0.98, 0.88}, (glint_line * 1.6 + bloom * 0.3) * spark * catch_light);
    // A few sparks caught in the crease just inside the edge.
    const double crease = det::exp(-(into - 4.0) * (into - 4.0) / 6.0);
    const double g3 = noise::gradient(seed_of(11), y / 2.5, into / 2.5 + p * 5.0, 0, 5);
    c = screen(c, Rgb{1.0, 0.97, 0.9}, crease * smoothstep(0.3, 0.5, g3) * 0.9 * catch_light);
    return c;
}

// The frame at full resolution, each pixel the average of kSuper x kSuper samples.
Image supersample(const Frame& f) {
    Image sharp;
    for (int y = 0; y < kHeight; ++y) {
        double edge[kSuper];
        for (int sy = 0; sy < kSuper; ++sy) edge[sy] = fold_edge(f, y + (sy + 0.5) / kSuper);
        for (int x = 0; x < kWidth; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < kSuper; ++sy)
                for (int sx = 0; sx < kSuper; ++sx)
                    sum = sum + sample(f, x + (sx + 0.5) / kSuper, y + (sy + 0.5) / kSuper, edge[sy]);
            double* px = sharp.at(x, y);
            px[0] = sum.r / (kSuper * kSuper);
            px[1] = sum.g / (kSuper * kSuper);
            px[2] = sum.b / (kSuper * kSuper);
        }
    }
    return sharp;
}

// Each frame's average brightness follows the cycle exactly: the streaks' own coming and
// going must not blur the rise to frame 8 and the fall back by frame 20.
void hold_brightness(Image& img, int t) {
    const double target = 0.465 + 0.05 * cycle_bump(t, 8.0, 20.5);
    // The bend leaves the near-white core almost as it is, so the glow keeps its own size.
    auto bent = [](double v, double k) {
        v = clamp(v, 0.0, 1.0);
        return v + k * v * (1.0 - v) * (1.0 - v);
    };
    auto mean_luma = [&](double k) {
        double sum = 0.0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const double* px = &img.rgb[3 * i];
            sum += 0.299 * bent(px[0], k) + 0.587 * bent(px[1], k) + 0.114 * bent(px[2], k);
        }
        return sum / (kWidth * kHeight);
    };
    double lo = -0.9, hi = 0.9;
    for (int step = 0; step < 50; ++step) {
        const double mid = 0.5 * (lo + hi);
        (mean_luma(mid) < target ? lo : hi) = mid;
    }
    for (double& v : img.rgb) v = bent(v, 0.5 * (lo + hi));
}

// Video softness: a little horizontal smear, then grain that is itself a little smeared.
// Scales to 0..255.
Image video_look(const Image& sharp, noise::Rng& rng) {
    std::vector<double> grain(3 * kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const double luma = 0.028 * rng.gauss();
        grain[3 * i + 0] = luma + 0.012 * rng.gauss();
        grain[3 * i + 1] = luma + 0.012 * rng.gauss();
        grain[3 * i + 2] = luma + 0.012 * rng.gauss();
    }
    Image out;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int xl = x > 0 ? x - 1 : x;
            const int xr = x < kWidth - 1 ? x + 1 : x;
            for (int ch = 0; ch < 3; ++ch) {
                const double v = 0.25 * sharp.at(xl, y)[ch] + 0.5 * sharp.at(x, y)[ch] +
                                 0.25 * sharp.at(xr, y)[ch];
                const double gn = 0.25 * grain[3 * (y * kWidth + xl) + ch] +
                                  0.5 * grain[3 * (y * kWidth + x) + ch] +
                                  0.25 * grain[3 * (y * kWidth + xr) + ch];
                out.at(x, y)[ch] = clamp(v + gn * 1.6, 0.0, 1.0) * 255.0;
            }
        }
    }
    return out;
}

// The capture's edges: a near-black last line, a dark line above it, a dimmer left edge.
void capture_edges(Image& img, noise::Rng& rng) {
    for (int x = 0; x < kWidth; ++x) {
        double* last = img.at(x, kHeight - 1);
        const double n = 2.0 * rng.gauss();
        last[0] = clamp(11.0 + n, 0.0, 255.0);
        last[1] = clamp(7.0 + n, 0.0, 255.0);
        last[2] = clamp(19.0 + n, 0.0, 255.0);
        double* above = img.at(x, kHeight - 2);
        for (int ch = 0; ch < 3; ++ch) above[ch] *= 0.3;
    }
    for (int y = 0; y < kHeight - 1; ++y) {
        for (int ch = 0; ch < 3; ++ch) {
            img.at(0, y)[ch] *= 0.84;
            img.at(1, y)[ch] *= 0.93;
        }
    }
}

}  // namespace

Image render_frame(int t) {
    const Frame f = frame_params(t);
    Image sharp = supersample(f);
    hold_brightness(sharp, t);
    noise::Rng rng(kSeed, 100 + uint64_t(t));
    Image out = video_look(sharp, rng);
    capture_edges(out, rng);
    return out;
}

}  // namespace tunnel
