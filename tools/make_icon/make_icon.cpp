// Writes the program icon: one 32 x 32, 16-colour image of a swirling tunnel of light, in the
// .ico format (BITMAPINFOHEADER with doubled height, 16-entry palette, XOR and AND masks).
//
// Deterministic: only + - * / and sqrt (which IEEE 754 rounds exactly) on doubles, with
// contraction off, so every compiler and machine writes the same bytes.
//
// Usage: make_icon OUTPUT.ico

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "icon_design.h"

namespace {

using namespace icon_design;

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<uint8_t> build_icon() {
    std::array<std::array<int, kSize>, kSize> index{};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (!inside(x, y)) continue;
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const Rgb s = shade(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub);
                    sum.r += s.r;
                    sum.g += s.g;
                    sum.b += s.b;
                }
            }
            const double n = kSub * kSub;
            const int i = nearest_index({sum.r / n, sum.g / n, sum.b / n});
            index[y][x] = i == 0 ? 1 : i;  // black stays reserved for the background
        }
    }

    constexpr uint32_t kXorRow = kSize * 4 / 8;  // 16 bytes, already a multiple of 4
    constexpr uint32_t kAndRow = 4;              // 32 bits
    constexpr uint32_t kImage = 40 + kColours * 4 + kXorRow * kSize + kAndRow * kSize;

    std::vector<uint8_t> out;
    // ICONDIR and its one entry.
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(kColours);
    out.push_back(0);
    put16(out, 1);  // planes
    put16(out, 4);  // bits per pixel
    put32(out, kImage);
    put32(out, 6 + 16);
    // BITMAPINFOHEADER: the height counts the XOR and the AND bitmap.
    put32(out, 40);
    put32(out, kSize);
    put32(out, kSize * 2);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, kXorRow * kSize + kAndRow * kSize);
    put32(out, 0);
    put32(out, 0);
    put32(out, kColours);
    put32(out, 0);
    for (const auto& p : kPalette) {
        out.push_back(p[2]);
        out.push_back(p[1]);
        out.push_back(p[0]);
        out.push_back(0);
    }
    // Rows bottom-up. Outside the shape: colour 0 and mask 1 (the screen shows through).
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; x += 2) out.push_back(uint8_t(index[y][x] << 4 | index[y][x + 1]));
    for (int y = kSize - 1; y >= 0; --y) {
        for (int byte = 0; byte < kSize / 8; ++byte) {
            uint8_t bits = 0;
            for (int b = 0; b < 8; ++b)
                if (!inside(byte * 8 + b, y)) bits |= uint8_t(0x80 >> b);
            out.push_back(bits);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    const std::vector<uint8_t> icon = build_icon();
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(icon.data(), 1, icon.size(), f) != icon.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
