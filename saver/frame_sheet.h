#pragma once
// The frame sheet: one 8-bit BMP of 720 by 1260 pixels holding 21 cells of 240 by 180,
// 3 across and 7 down, numbered row by row from the top-left.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tunnix {

inline constexpr int32_t kCellWidth = 240;
inline constexpr int32_t kCellHeight = 180;
inline constexpr int32_t kSheetColumns = 3;
inline constexpr int32_t kSheetRows = 7;
inline constexpr int32_t kCellCount = kSheetColumns * kSheetRows;
inline constexpr int32_t kSheetWidth = kCellWidth * kSheetColumns;   // 720
inline constexpr int32_t kSheetHeight = kCellHeight * kSheetRows;    // 1260
inline constexpr std::size_t kSheetPixelOffset = 14 + 40 + 256 * 4;  // 1078
inline constexpr std::size_t kSheetFileSize =
    kSheetPixelOffset + std::size_t(kSheetWidth) * kSheetHeight;     // 908,278

// One cell, as a view into the sheet's pixels (no copy). Row y (from the top) starts at
// top_row + y * stride; stride is negative because the sheet is stored bottom-up.
struct CellView {
    const uint8_t* top_row = nullptr;
    std::ptrdiff_t stride = 0;
    int32_t width = kCellWidth;
    int32_t height = kCellHeight;
    const uint8_t* row(int32_t y) const { return top_row + y * stride; }
};

class FrameSheet {
public:
    // Checks the header before trusting the bytes; the bytes must outlive the sheet.
    // On refusal returns nothing and says why in *error.
    static std::optional<FrameSheet> load(std::span<const uint8_t> file, std::string* error);

    // Cell k, 0 to 20.
    CellView cell(int32_t k) const;
    // The colour table, expanded once to 0x00RRGGBB.
    const std::array<uint32_t, 256>& palette() const { return palette_; }

private:
    const uint8_t* pixels_ = nullptr;  // first stored row (the image's bottom row)
    std::array<uint32_t, 256> palette_{};
};

}  // namespace tunnix
