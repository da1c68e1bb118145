// make_sheet: renders the 21 frames of the swirling tunnel and writes them as the frame sheet,
// one 8-bit BMP of 720 by 1260 pixels (3 cells across, 7 down, bottom-up rows).
//
//   make_sheet OUT.bmp [--frames DIR]
//
// --frames also writes each frame for looking at: DIR/frame_NN.ppm as the sheet holds it, and
// DIR/full_NN.ppm in full colour before the reduction to 256 colours.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "palette.h"
#include "saver/frame_sheet.h"
#include "tunnel.h"

namespace {

using tunnix::kSheetColumns;
using tunnix::kSheetHeight;
using tunnix::kSheetWidth;
// Pixels follow the 14-byte file header, the 40-byte info header and 256 four-byte palette
// entries: 14 + 40 + 1024 = 1078. A 720-byte row is already a multiple of four, so there is no row
// padding, and the file is 1078 + 720 × 1260 bytes.
constexpr uint32_t kPixelOffset = uint32_t(tunnix::kSheetPixelOffset);  // 1078
constexpr uint32_t kFileSize = uint32_t(tunnix::kSheetFileSize);        // 908,278
constexpr uint32_t kPixelBytes = kFileSize - kPixelOffset;              // 907,200

// The whole sheet's average colour: a purplish mid-grey.
constexpr double kTargetMean[3] = {139.0, 132.0, 137.0};

// Bends one channel's tone curve (ends fixed) until the sheet's average meets the target.
void match_mean(std::vector<double>& rgb) {
    // For each channel, it bisects on k in v + k·v(255 − v)/255. This curve keeps 0 and 255 fixed
    // and, for v in 0..255, raises the mean as k grows. Keeping |k| below 1 keeps the curve
    // rising, so no tones swap order. An unreachable target leaves k at the nearer end. Example: v
    // = 127.5 and k = 0.5 give 159.375.
    const std::size_t n = rgb.size() / 3;
    for (int ch = 0; ch < 3; ++ch) {
        auto mean_for = [&](double k) {
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double v = rgb[3 * i + ch];
                sum += v + k * v * (255.0 - v) / 255.0;
            }
            return sum / double(n);
        };
        double lo = -0.95, hi = 0.95;
        // Sixty halvings shrink the 1.9-wide interval far below the spacing of doubles near k.
        for (int step = 0; step < 60; ++step) {
            const double mid = 0.5 * (lo + hi);
            (mean_for(mid) < kTargetMean[ch] ? lo : hi) = mid;
        }
        const double k = 0.5 * (lo + hi);
        for (std::size_t i = 0; i < n; ++i) {
            double& v = rgb[3 * i + ch];
            v = v + k * v * (255.0 - v) / 255.0;
        }
    }
}

void put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Builds the whole file in one zero-filled buffer. The header holds the info size 40, one plane, 8
// bits per pixel, no compression, the pixel byte count, zero resolution, and 256 colours used and
// important. Palette entries are stored as blue, green, red, with the fourth byte left zero.
std::vector<uint8_t> encode_bmp(const palette::Indexed& img) {
    std::vector<uint8_t> b(kFileSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, kFileSize);
    put32(b, 10, kPixelOffset);
    put32(b, 14, 40);
    put32(b, 18, kSheetWidth);
    put32(b, 22, kSheetHeight);  // positive: bottom-up
    put16(b, 26, 1);
    put16(b, 28, 8);
    put32(b, 30, 0);
    put32(b, 34, kPixelBytes);
    put32(b, 38, 0);
    put32(b, 42, 0);
    put32(b, 46, 256);
    put32(b, 50, 256);
    for (int e = 0; e < 256; ++e) {
        b[54 + 4 * e + 0] = img.table[e][2];
        b[54 + 4 * e + 1] = img.table[e][1];
        b[54 + 4 * e + 2] = img.table[e][0];
    }
    // Positive height means bottom-up rows, so top row 0 is stored last in the file.
    for (int y = 0; y < kSheetHeight; ++y) {
        const std::size_t stored = std::size_t(kSheetHeight - 1 - y);
        for (int x = 0; x < kSheetWidth; ++x)
            b[kPixelOffset + stored * kSheetWidth + x] = img.index[std::size_t(y) * kSheetWidth + x];
    }
    return b;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// Cell k of the sheet as a PPM; colour(i) gives pixel i of the sheet, rows from the top.
template <class Colour>
bool write_cell_ppm(const std::string& path, int k, Colour colour) {
    // Writes a P6 header with one cell's size and a maximum of 255, then three bytes per pixel.
    // Cell k sits in column k % kSheetColumns and row k / kSheetColumns, so with 3 columns, cell 7
    // starts one cell across and two down.
    std::string head = "P6\n" + std::to_string(tunnel::kWidth) + " " +
                       std::to_string(tunnel::kHeight) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    const int x0 = tunnel::kWidth * (k % kSheetColumns);
    const int y0 = tunnel::kHeight * (k / kSheetColumns);
    for (int y = 0; y < tunnel::kHeight; ++y)
        for (int x = 0; x < tunnel::kWidth; ++x)
            for (uint8_t c : colour(std::size_t(y0 + y) * kSheetWidth + x0 + x)) bytes.push_back(c);
    return write_file(path, bytes);
}

// Writes each cell twice, once in palette colours and once in the mean-matched full colours, and
// stops at the first failed file.
bool write_frames(const std::string& dir, const std::vector<double>& full,
                  const palette::Indexed& indexed) {
    for (int k = 0; k < tunnel::kFrames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%02d.ppm", k);
        if (!write_cell_ppm(dir + name, k, [&](std::size_t i) { return indexed.table[indexed.index[i]]; }))
            return false;
        std::snprintf(name, sizeof name, "/full_%02d.ppm", k);
        auto full_colour = [&](std::size_t i) {
            palette::Colour c{};
            for (int ch = 0; ch < 3; ++ch) {
                const double v = full[3 * i + ch];
                // Clamping before adding 0.5 lets the truncating cast round to nearest without
                // overflow: 254.7 gives 255.
                c[ch] = uint8_t((v < 0 ? 0 : (v > 255 ? 255 : v)) + 0.5);
            }
            return c;
        };
        if (!write_cell_ppm(dir + name, k, full_colour)) return false;
    }
    return true;
}

// Exit status 2 marks a bad command line, while 1 marks a failed write.
int usage() {
    std::fprintf(stderr, "usage: make_sheet OUT.bmp [--frames DIR]\n");
    return 2;
}

}  // namespace

// Accepts exactly one output path. --frames takes the next argument, and any other dash argument,
// a missing value or a second path leads to usage.
int main(int argc, char** argv) {
    std::string out_path, frames_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames") {
            if (++i >= argc) return usage();
            frames_dir = argv[i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (out_path.empty()) {
            out_path = arg;
        } else {
            return usage();
        }
    }
    if (out_path.empty()) return usage();

    // Frames do not depend on each other, so they render side by side; each comes out the
    // same whichever thread renders it.
    std::vector<tunnel::Image> frames(tunnel::kFrames);
    {
        // hardware_concurrency may report 0, so at least one and at most 8 workers run. Worker w
        // renders frames w, w + n and so on; with n = 8, worker 2 renders frames 2, 10 and 18.
        // Each slot has one writer, and all workers join before the sheet reads them.
        const unsigned n = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < n; ++w)
            workers.emplace_back([&frames, w, n] {
                for (int k = int(w); k < tunnel::kFrames; k += int(n)) frames[k] = tunnel::render_frame(k);
            });
        for (std::thread& t : workers) t.join();
    }
    // Interleaved red, green and blue, rows from the top. Pixel (x, y) of frame k goes to (x0 + x,
    // y0 + y).
    std::vector<double> sheet(3 * std::size_t(kSheetWidth) * kSheetHeight);
    for (int k = 0; k < tunnel::kFrames; ++k) {
        const tunnel::Image& frame = frames[k];
        const int x0 = tunnel::kWidth * (k % kSheetColumns);
        const int y0 = tunnel::kHeight * (k / kSheetColumns);
        for (int y = 0; y < tunnel::kHeight; ++y)
            for (int x = 0; x < tunnel::kWidth; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    sheet[3 * (std::size_t(y0 + y) * kSheetWidth + x0 + x) + ch] = frame.at(x, y)[ch];
    }
    // The mean is matched before quantising, so the palette is chosen from the adjusted colours,
    // and full_NN shows the same values.
    match_mean(sheet);
    const palette::Indexed indexed =
        palette::quantise(sheet, kSheetWidth, kSheetHeight, tunnel::kWidth, tunnel::kHeight);
    // Frame files are written only after the sheet has been written.
    if (!write_file(out_path, encode_bmp(indexed))) {
        std::fprintf(stderr, "make_sheet: cannot write %s\n", out_path.c_str());
        return 1;
    }
    if (!frames_dir.empty() && !write_frames(frames_dir, sheet, indexed)) {
        std::fprintf(stderr, "make_sheet: cannot write the frames into %s\n", frames_dir.c_str());
        return 1;
    }
    return 0;
}
