#include "saver/stretch.h"

#include <algorithm>
#include <cstring>

#include "saver/pixel_format.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TUNNIX_SSE2 1
#endif

namespace tunnix {

namespace {
// Runs are filled four pixels at a time and may spill up to three pixels past their end,
// which the next run then overwrites.
void fill_run(uint32_t* at, int32_t count, uint32_t colour) {
#ifdef TUNNIX_SSE2
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    for (int32_t x = 0; x < count; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + x), four);
#else
    std::fill_n(at, count, colour);
#endif
}

// Copies a row with stores that bypass the cache: the surface is read next by someone else
// (the X server, the display), and at full-screen sizes it is larger than the cache, so
// ordinary stores would first read every line they write and push out what is still needed.
template <class Pixel>
void stream_row(Pixel* dst, const Pixel* src, int32_t count) {
#ifdef TUNNIX_SSE2
    constexpr int32_t kPerStore = int32_t(16 / sizeof(Pixel));
    int32_t x = 0;
    for (; x < count && (reinterpret_cast<uintptr_t>(dst + x) & 15) != 0; ++x) dst[x] = src[x];
    for (; x + kPerStore <= count; x += kPerStore)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)));
    for (; x < count; ++x) dst[x] = src[x];
#else
    std::memcpy(dst, src, size_t(count) * sizeof(Pixel));
#endif
}
}  // namespace

void Stretcher::build_runs(int32_t cell_width, TargetSize target, const Surface& out) {
    // A run is a stretch of surface columns showing one cell column (or black: column -1).
    runs_.clear();
    for (int32_t x = 0; x < out.width; ++x) {
        int64_t bx = int64_t{out.origin_x} + x;
        int32_t column = (bx >= 0 && bx < target.width) ? int32_t(bx * cell_width / target.width) : -1;
        if (!runs_.empty() && runs_.back().column == column)
            ++runs_.back().length;
        else
            runs_.push_back({x, 1, column});
    }
    spill_safe_runs_ = runs_.size();
    while (spill_safe_runs_ > 0) {
        const Run& r = runs_[spill_safe_runs_ - 1];
        if (r.start + ((r.length + 3) & ~3) <= out.width) break;
        --spill_safe_runs_;
    }
    one_to_one_ = runs_.size() == size_t(out.width) && runs_.front().column >= 0 &&
                  runs_.back().column - runs_.front().column == out.width - 1;
    target_ = target;
    origin_x_ = out.origin_x;
    width_ = out.width;
    cell_width_ = cell_width;
}

void Stretcher::draw(const CellView& cell, const std::array<uint32_t, 256>& palette, TargetSize target,
                     const Surface& out) {
    if (out.pixels == nullptr || out.width <= 0 || out.height <= 0) return;
    if (target.width != target_.width || target.height != target_.height || out.origin_x != origin_x_ ||
        out.width != width_ || cell.width != cell_width_)
        build_runs(cell.width, target, out);
    if (out.format == PixelFormat{}) {
        draw_rows<uint32_t>(cell, palette, target, out);
        return;
    }
    // The palette in the surface's own pixels, converted again only when the format or the
    // colours change: the rows then take pixels as they are, as in 32 bits.
    if (out.format != format_ || palette != palette_in_) {
        converted_ = to_pixels(palette, out.format);
        palette_in_ = palette;
        format_ = out.format;
    }
    if (out.format.bytes == 2) draw_rows<uint16_t>(cell, converted_, target, out);
    else draw_rows<uint32_t>(cell, converted_, target, out);
}

template <class Pixel>
void Stretcher::draw_rows(const CellView& cell, const std::array<uint32_t, 256>& palette, TargetSize target,
                          const Surface& out) {
    // Each distinct output row is built once, in a row of our own that stays in cache; every
    // surface row is then written once from it, with streaming stores.
    if (row_.size() != size_t(out.width)) row_.assign(size_t(out.width), 0u);
    Pixel* row = reinterpret_cast<Pixel*>(row_.data());
    Pixel* const surface = reinterpret_cast<Pixel*>(out.pixels);
    int64_t built_cell_row = -2;  // -1 is an all-black row
    for (int32_t y = 0; y < out.height; ++y) {
        int64_t by = int64_t{out.origin_y} + y;
        int64_t cell_row = (by < 0 || by >= target.height || target.width <= 0) ? -1 : by * cell.height / target.height;
        if (cell_row != built_cell_row) {
            if (cell_row < 0) {
                std::fill_n(row, out.width, Pixel(0));
            } else if (one_to_one_) {
                // At the cell's own width a run is one pixel: a plain lookup, without the runs'
                // bookkeeping, which would cost several times the pixel itself.
                const uint8_t* src = cell.row(int32_t(cell_row)) + runs_.front().column;
                for (int32_t x = 0; x < out.width; ++x) row[x] = Pixel(palette[src[x]]);
            } else {
                const uint8_t* src = cell.row(int32_t(cell_row));
                auto colour = [&](const Run& r) { return r.column < 0 ? Pixel(0) : Pixel(palette[src[r.column]]); };
                const Run* run = runs_.data();
                if constexpr (sizeof(Pixel) == 4) {
                    // Near 1:1 the runs are a pixel or two long: single stores then, since
                    // four-pixel stores that overlap the next run's would queue up behind each other.
                    for (const Run* end = run + spill_safe_runs_; run < end; ++run) {
                        if (run->length < 4) {
                            const Pixel c = colour(*run);
                            for (int32_t i = 0; i < run->length; ++i) row[run->start + i] = c;
                        } else {
                            fill_run(row + run->start, run->length, colour(*run));
                        }
                    }
                }
                // The last runs must not spill past the row's end (with 16-bit pixels, every run).
                for (const Run* end = runs_.data() + runs_.size(); run < end; ++run)
                    std::fill_n(row + run->start, run->length, colour(*run));
            }
            built_cell_row = cell_row;
        }
        stream_row(surface + std::ptrdiff_t(y) * out.stride, row, out.width);
    }
#ifdef TUNNIX_SSE2
    _mm_sfence();  // the streamed rows are in memory before anyone is told to read them
#endif
}

}  // namespace tunnix
