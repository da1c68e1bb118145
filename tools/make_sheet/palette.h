#pragma once
// Reduces the full-colour sheet to 256 colours of its own.

#include <array>
#include <cstdint>
#include <vector>

namespace palette {

using Colour = std::array<uint8_t, 3>;  // red, green, blue

struct Indexed {
    std::array<Colour, 256> table{};
    std::vector<uint8_t> index;  // one per pixel, rows from the top
};

// Entries no pixel may use; every other entry is used by at least one pixel.
inline constexpr std::array<int, 8> kUnusedEntries = {36, 87, 102, 142, 146, 197, 249, 255};
inline constexpr Colour kFirstEntry = {11, 7, 19};
inline constexpr Colour kLastEntry = {255, 255, 255};

// rgb: width * height pixels of red, green, blue in 0..255. Error diffusion stays inside
// each cell_width by cell_height block so that no frame bleeds into another.
Indexed quantise(const std::vector<double>& rgb, int width, int height, int cell_width,
                 int cell_height);

}  // namespace palette
