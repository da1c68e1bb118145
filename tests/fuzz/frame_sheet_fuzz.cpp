// The frame sheet's header checks on any bytes. A sheet that is accepted must give 21 cells
// whose every pixel lies inside the file's pixel data and is the pixel the sheet's layout puts
// there (bottom-up rows, 3 cells across, 7 down); every pixel is read, so AddressSanitizer sees
// any read past the buffer, which is exactly as large as the file.
//
// Input: a mode byte, then the bytes. Mode 0 takes the bytes as the whole file. Modes 1 to 3
// make a file of exactly the sheet's size (and one byte less or more): the bytes are its start
// (headers and palette) and a fixed pattern fills the rest, so that small corpus files reach
// full-size sheets with any header.

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "saver/frame_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tunnix;
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 4;
    const uint8_t* bytes = data + 1;
    const size_t count = size - 1;

    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> p(kSheetFileSize + 1);
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 2654435761u >> 24);
        return p;
    }();
    const size_t length = mode == 0   ? count
                          : mode == 1 ? kSheetFileSize
                          : mode == 2 ? kSheetFileSize - 1
                                      : kSheetFileSize + 1;
    // Exactly the file's size on the heap: one byte more or less is a redzone for ASan.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(length, 1)]);
    if (mode != 0) std::memcpy(exact.get(), pattern.data(), length);
    std::memcpy(exact.get(), bytes, std::min(count, length));
    const std::span<const uint8_t> span(exact.get(), length);

    std::string error = "untouched";
    const std::optional<FrameSheet> sheet = FrameSheet::load(span, &error);
    if (!sheet) {
        FUZZ_CHECK(error.starts_with("frame sheet refused: "), error);
        return 0;
    }
    FUZZ_CHECK(error.empty(), error);
    FUZZ_CHECK(length == kSheetFileSize, "accepted a file of another size");

    // The colour table, as the file holds it (blue, green, red, reserved).
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t* q = span.data() + 54 + 4 * i;
        FUZZ_CHECK(sheet->palette()[i] == (uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]), "palette entry");
    }

    const uint8_t* first = span.data() + kSheetPixelOffset;
    const uint8_t* end = span.data() + span.size();
    uint32_t mix = 0;
    const std::array<uint32_t, 256>& palette = sheet->palette();
    for (int32_t k = 0; k < kCellCount; ++k) {
        const CellView cell = sheet->cell(k);
        FUZZ_CHECK(cell.width == kCellWidth && cell.height == kCellHeight, "cell size");
        const int32_t column = k % kSheetColumns, row = k / kSheetColumns;
        for (int32_t y = 0; y < cell.height; ++y) {
            const uint8_t* p = cell.row(y);
            FUZZ_CHECK(p >= first && p + cell.width <= end, "cell row outside the pixel data");
            // Image row Y is stored row (height - 1 - Y).
            const size_t image_y = size_t(row) * kCellHeight + size_t(y);
            const uint8_t* want = first + (kSheetHeight - 1 - image_y) * kSheetWidth + size_t(column) * kCellWidth;
            FUZZ_CHECK(p == want, "cell row in the wrong place");
            // Every pixel of the row is read (one range check for the sanitizer) and coloured.
            uint8_t row_copy[kCellWidth];
            std::memcpy(row_copy, p, sizeof row_copy);
            for (uint8_t v : row_copy) mix = mix * 31 + palette[v];
        }
    }
    // Cell numbers wrap onto 0..20, negative ones too.
    for (int32_t k : {-1, 21, -22, 42, INT32_MIN, INT32_MAX}) {
        const int32_t n = ((k % kCellCount) + kCellCount) % kCellCount;
        FUZZ_CHECK(sheet->cell(k).top_row == sheet->cell(n).top_row, "cell number not wrapped");
    }
    volatile uint32_t sink = mix;
    (void)sink;
    return 0;
}
