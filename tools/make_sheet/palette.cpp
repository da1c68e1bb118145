/*
 * Reduces the sheet to one 256-entry table plus an index per pixel. Colours are compared in a
 * per-channel weighted space, where k-means picks 247 colours starting from equal slices along the
 * grey axis. These are sorted by luma into the entries left free by the fixed first and last
 * entries and the reserved ones. Pixels are then dithered cell by cell with damped serpentine
 * error diffusion, each choice made by a Nearest search over the used entries. Last, any used
 * entry no pixel picked takes one pixel, and each reserved entry gets a colour between its
 * neighbours.
 */
#include "palette.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace palette {

namespace {

// Distances are measured with green weighted most and red least, roughly as the eye does.
constexpr double kWeight[3] = {0.71, 1.0, 0.87};
// Projection onto the grey axis in the weighted space; it bounds the distance from below,
// which lets the nearest-colour search stop early.
constexpr double kAxis = 0.5773502691896258;  // 1 / sqrt(3)
// Entries 1..254 hold seven of the reserved entries (255 is the eighth), so 254 − 7 = 247 free
// slots, exactly what the table loop fills.
constexpr int kFreeColours = 256 - 1 - int(kUnusedEntries.size());  // 247; entry 0 is fixed
// A fixed number of rounds with no convergence test, so every run does the same work.
constexpr int kIterations = 14;

struct Point {
    double v[3];
};

Point weighted(const double* rgb) {
    return {{rgb[0] * kWeight[0], rgb[1] * kWeight[1], rgb[2] * kWeight[2]}};
}

// The component along (1, 1, 1)/√3. Two points' projections differ by no more than their distance,
// so a colour whose key gap squared exceeds the best squared distance cannot be closer, nor can
// any colour further out on that side.
double projection(const Point& p) { return (p.v[0] + p.v[1] + p.v[2]) * kAxis; }

double distance2(const Point& a, const Point& b) {
    const double d0 = a.v[0] - b.v[0], d1 = a.v[1] - b.v[1], d2 = a.v[2] - b.v[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Nearest of a set of colours, searched outward along the grey axis.
class Nearest {
public:
    // Sorts colour numbers by projection, with ties broken by number so the order is fixed.
    // colours_ refers to the caller's vector, which must outlive this object and stay unchanged
    // while it is used.
    explicit Nearest(const std::vector<Point>& colours) : colours_(colours) {
        order_.resize(colours.size());
        for (std::size_t i = 0; i < colours.size(); ++i) order_[i] = int(i);
        std::sort(order_.begin(), order_.end(), [&](int a, int b) {
            const double pa = projection(colours[a]), pb = projection(colours[b]);
            return pa != pb ? pa < pb : a < b;
        });
        keys_.resize(order_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) keys_[i] = projection(colours[order_[i]]);
    }

    // Starts at the first key not below p's projection and steps outward on both sides in turn. A
    // side stops for good once its gap squared exceeds the best distance. Returns a number in the
    // original colour vector, or -1 if that vector is empty; best_d2 receives the squared
    // distance.
    int find(const Point& p, double* best_d2 = nullptr) const {
        const double s = projection(p);
        const std::ptrdiff_t n = std::ptrdiff_t(keys_.size());
        std::ptrdiff_t hi = std::lower_bound(keys_.begin(), keys_.end(), s) - keys_.begin();
        std::ptrdiff_t lo = hi - 1;
        int best = -1;
        double best_d = 1e300;
        // Ties go to the lower colour number, whatever order they are met in.
        auto consider = [&](std::ptrdiff_t i) {
            const int c = order_[i];
            const double d = distance2(p, colours_[c]);
            if (d < best_d || (d == best_d && c < best)) {
                best_d = d;
                best = c;
            }
        };
        while (lo >= 0 || hi < n) {
            bool moved = false;
            if (hi < n) {
                const double gap = keys_[hi] - s;
                if (gap * gap <= best_d) {
                    consider(hi++);
                    moved = true;
                } else {
                    hi = n;
                }
            }
            if (lo >= 0) {
                const double gap = s - keys_[lo];
                if (gap * gap <= best_d) {
                    consider(lo--);
                    moved = true;
                } else {
                    lo = -1;
                }
            }
            if (!moved) break;
        }
        if (best_d2) *best_d2 = best_d;
        return best;
    }

private:
    const std::vector<Point>& colours_;
    std::vector<int> order_;
    std::vector<double> keys_;
};

double luma(const Colour& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// Rounds half up, then clamps: 254.6 gives 255 and -3.2 gives 0.
uint8_t to_byte(double v) {
    const double r = std::floor(v + 0.5);
    return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// k-means on the weighted colours; colour 0 is the fixed first entry and never moves.
std::vector<Colour> choose_colours(const std::vector<Point>& pts) {
    const std::size_t n = pts.size();
    std::vector<Point> centres(1 + kFreeColours);
    const double first[3] = {double(kFirstEntry[0]), double(kFirstEntry[1]), double(kFirstEntry[2])};
    centres[0] = weighted(first);

    // Start from equal-count slices along the grey axis.
    std::vector<int> by_light(n);
    for (std::size_t i = 0; i < n; ++i) by_light[i] = int(i);
    std::sort(by_light.begin(), by_light.end(), [&](int a, int b) {
        const double pa = projection(pts[a]), pb = projection(pts[b]);
        return pa != pb ? pa < pb : a < b;
    });
    // Slice k holds the sorted points from n·k/247 up to n·(k+1)/247. With n = 1000, slice 0 is
    // points 0..3 and slice 1 is points 4..7.
    for (int k = 0; k < kFreeColours; ++k) {
        const std::size_t from = n * std::size_t(k) / kFreeColours;
        const std::size_t to = n * std::size_t(k + 1) / kFreeColours;
        double sum[3] = {0, 0, 0};
        for (std::size_t i = from; i < to; ++i)
            for (int ch = 0; ch < 3; ++ch) sum[ch] += pts[by_light[i]].v[ch];
        for (int ch = 0; ch < 3; ++ch) centres[1 + k].v[ch] = sum[ch] / double(to - from);
    }

    std::vector<int> owner(n);
    std::vector<double> owner_d(n);
    // Each round rebuilds Nearest because the centres moved. It also records each pixel's squared
    // distance to its owner, which is used to reseed idle colours.
    for (int it = 0; it < kIterations; ++it) {
        Nearest nearest(centres);
        for (std::size_t i = 0; i < n; ++i) owner[i] = nearest.find(pts[i], &owner_d[i]);
        std::vector<double> sum(3 * centres.size(), 0.0);
        std::vector<std::size_t> count(centres.size(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            ++count[owner[i]];
            for (int ch = 0; ch < 3; ++ch) sum[3 * owner[i] + ch] += pts[i].v[ch];
        }
        for (std::size_t k = 1; k < centres.size(); ++k) {
            if (count[k] > 0) {
                for (int ch = 0; ch < 3; ++ch) centres[k].v[ch] = sum[3 * k + ch] / double(count[k]);
                continue;
            }
            // An idle colour moves to the worst-served pixel.
            std::size_t worst = 0;
            for (std::size_t i = 1; i < n; ++i)
                if (owner_d[i] > owner_d[worst]) worst = i;
            centres[k] = pts[worst];
            owner_d[worst] = 0.0;
        }
    }

    std::vector<Colour> out;
    for (int k = 1; k <= kFreeColours; ++k) {
        const Point& c = centres[k];
        out.push_back(Colour{to_byte(c.v[0] / kWeight[0]), to_byte(c.v[1] / kWeight[1]),
                             to_byte(c.v[2] / kWeight[2])});
    }
    return out;
}

bool is_unused_entry(int e) {
    return std::find(kUnusedEntries.begin(), kUnusedEntries.end(), e) != kUnusedEntries.end();
}

// Nudges entry e until it differs from every other entry.
void make_distinct(std::array<Colour, 256>& table, int e) {
    for (int step = 0;; ++step) {
        bool clash = false;
        for (int o = 0; o < 256 && !clash; ++o) clash = o != e && table[o] == table[e];
        if (!clash) return;
        const int ch = (step + 2) % 3;
        table[e][ch] = uint8_t(table[e][ch] >= 128 ? table[e][ch] - 1 : table[e][ch] + 1);
    }
}

}  // namespace

// rgb must hold 3 × width × height values. The cell loops take width and height to be whole
// multiples of the cell size.
Indexed quantise(const std::vector<double>& rgb, int width, int height, int cell_width,
                 int cell_height) {
    const std::size_t n = std::size_t(width) * height;
    std::vector<Point> pts(n);
    for (std::size_t i = 0; i < n; ++i) pts[i] = weighted(&rgb[3 * i]);

    std::vector<Colour> colours = choose_colours(pts);
    // Stable sort, so the table brightens from entry 1 upward and colours of equal luma keep their
    // k-means order.
    std::stable_sort(colours.begin(), colours.end(), [](const Colour& a, const Colour& b) {
        return luma(a) < luma(b);
    });

    Indexed out;
    out.table[0] = kFirstEntry;
    out.table[255] = kLastEntry;
    std::vector<int> used_entries{0};
    // used_entries lists entry 0 and the filled entries in table order, so result k of a search
    // over used_points means entry used_entries[k].
    for (int e = 1, k = 0; e < 255; ++e) {
        if (is_unused_entry(e)) continue;
        out.table[e] = colours[k++];
        used_entries.push_back(e);
    }
    // At this point the reserved entries still hold black and entry 255 holds white, so a chosen
    // colour equal to either is nudged too.
    for (int e : used_entries) make_distinct(out.table, e);

    std::vector<Point> used_points;
    for (int e : used_entries) {
        const double c[3] = {double(out.table[e][0]), double(out.table[e][1]),
                             double(out.table[e][2])};
        used_points.push_back(weighted(c));
    }
    Nearest nearest(used_points);

    // Floyd-Steinberg, serpentine, one cell at a time; the error is damped a little so that
    // it adds to the grain rather than drawing worms.
    constexpr double kDamp = 0.75;
    out.index.assign(n, 0);
    // work starts as a copy of the sheet and gathers the diffused error. Within a cell, even rows
    // run left to right and odd rows right to left, and dir mirrors the horizontal offsets to
    // match.
    std::vector<double> work(rgb);
    for (int cy0 = 0; cy0 < height; cy0 += cell_height) {
        for (int cx0 = 0; cx0 < width; cx0 += cell_width) {
            for (int y = cy0; y < cy0 + cell_height; ++y) {
                const bool ltr = ((y - cy0) & 1) == 0;
                for (int j = 0; j < cell_width; ++j) {
                    const int x = ltr ? cx0 + j : cx0 + cell_width - 1 - j;
                    const std::size_t i = std::size_t(y) * width + x;
                    double v[3];
                    // Clamping before both the search and the error drops any excess beyond 0..255
                    // instead of passing it on.
                    for (int ch = 0; ch < 3; ++ch) v[ch] = std::clamp(work[3 * i + ch], 0.0, 255.0);
                    const int k = nearest.find(weighted(v));
                    const int e = used_entries[k];
                    out.index[i] = uint8_t(e);
                    const int dir = ltr ? 1 : -1;
                    for (int ch = 0; ch < 3; ++ch) {
                        // The 7, 3, 5, 1 sixteenths sum to one, so the 0.75 damping drops a
                        // quarter of each error. Example: value 100 mapped to 92 gives an error of
                        // 6, and the next pixel along receives 2.625.
                        const double err = (v[ch] - out.table[e][ch]) * kDamp;
                        auto spread = [&](int ddx, int ddy, double w) {
                            const int xx = x + ddx * dir, yy = y + ddy;
                            // ddy is never negative, so only the left, right and bottom cell edges
                            // need testing.
                            if (xx < cx0 || xx >= cx0 + cell_width || yy >= cy0 + cell_height)
                                return;
                            work[3 * (std::size_t(yy) * width + xx) + ch] += err * w;
                        };
                        spread(1, 0, 7.0 / 16);
                        spread(-1, 1, 3.0 / 16);
                        spread(0, 1, 5.0 / 16);
                        spread(1, 1, 1.0 / 16);
                    }
                }
            }
        }
    }

    // Every entry that may be used is used: an idle one takes the pixel closest to it.
    std::array<std::size_t, 256> count{};
    for (uint8_t e : out.index) ++count[e];
    for (std::size_t k = 0; k < used_entries.size(); ++k) {
        const int e = used_entries[k];
        if (count[e] > 0) continue;
        std::size_t best = n;
        double best_d = 1e300;
        for (std::size_t i = 0; i < n; ++i) {
            if (count[out.index[i]] < 2) continue;
            const double d = distance2(pts[i], used_points[k]);
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        --count[out.index[best]];
        out.index[best] = uint8_t(e);
        ++count[e];
    }

    // The entries no pixel uses still get colours of their own, between their neighbours.
    for (int e : kUnusedEntries) {
        if (e == 255) continue;
        int next = e + 1;
        while (is_unused_entry(next)) ++next;
        for (int ch = 0; ch < 3; ++ch)
            out.table[e][ch] = uint8_t((int(out.table[e - 1][ch]) + int(out.table[next][ch]) + 1) / 2);
        make_distinct(out.table, e);
    }
    return out;
}

}  // namespace palette
