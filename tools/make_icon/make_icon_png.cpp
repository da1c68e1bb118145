// Writes the program icon at a larger (or smaller) size as a PNG with an alpha channel, for the
// desktop's icon theme: the same design as the 16-colour .ico, drawn in full colour at SIZE by
// SIZE pixels, with the round outline's edge smoothed by its coverage of each pixel.
//
// Usage: make_icon_png SIZE OUTPUT.png

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icon_design.h"

namespace {

using namespace icon_design;

std::vector<uint8_t> render_rgba(int size) {
    // Enough samples that even a 16-pixel icon sees the streaks of the 32-pixel design.
    const int sub = size <= 32 ? 8 : 4;
    const double scale = static_cast<double>(kSize) / size;  // design pixels per output pixel
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgb sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < sub; ++sy) {
                for (int sx = 0; sx < sub; ++sx) {
                    const double px = (x + (sx + 0.5) / sub) * scale;
                    const double py = (y + (sy + 0.5) / sub) * scale;
                    if (!inside_point(px, py)) continue;
                    const Rgb s = shade(px, py);
                    sum.r += s.r;
                    sum.g += s.g;
                    sum.b += s.b;
                    ++covered;
                }
            }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            if (covered == 0) continue;  // transparent black
            const auto channel = [&](double total) {
                const double v = total / covered + 0.5;
                return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            };
            p[0] = channel(sum.r);
            p[1] = channel(sum.g);
            p[2] = channel(sum.b);
            p[3] = static_cast<uint8_t>((covered * 255 + sub * sub / 2) / (sub * sub));
        }
    }
    return rgba;
}

void put32be(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32be(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32be(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

bool build_png(int size, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> rgba = render_rgba(size);
    // Each row starts with filter type 0 (none).
    std::vector<uint8_t> raw;
    raw.reserve(rgba.size() + size);
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);
        const auto row = rgba.begin() + static_cast<ptrdiff_t>(y) * size * 4;
        raw.insert(raw.end(), row, row + size * 4);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
    packed.resize(packed_size);

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    put32be(header, static_cast<uint32_t>(size));
    put32be(header, static_cast<uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: make_icon_png SIZE OUTPUT.png  (SIZE 1 to 1024)\n");
        return 2;
    }
    std::vector<uint8_t> png;
    if (!build_png(size, png)) {
        std::fprintf(stderr, "make_icon_png: compression failed\n");
        return 1;
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size() || std::fclose(f) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
