/*
 * Validates an in-memory BMP against the single fixed frame-sheet layout and then exposes its
 * palette and cells without copying pixels. check_header runs every size and field test before
 * load reads the colour table or takes a pointer into the bytes, so a refused file is never
 * indexed past its end. cell maps any frame number onto a view into the bottom-up pixel rows,
 * using a negative stride so callers walk rows top to bottom.
 */
#include "saver/frame_sheet.h"

namespace tunnix {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
// 720 is a multiple of 4, so BMP row padding adds nothing and each stored row is exactly
// kSheetWidth bytes.
constexpr std::size_t kPixelDataSize = std::size_t(kSheetWidth) * kSheetHeight;  // 907,200

// Little-endian, as BMP fields are stored; callers must have checked that at + 1 is inside the
// span.
uint32_t read_u16(std::span<const uint8_t> b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

uint32_t read_u32(std::span<const uint8_t> b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Reinterprets the same four bytes as signed, which BMP height needs because its sign gives the
// row order.
int32_t read_i32(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<int32_t>(read_u32(b, at));
}

// Returns false so checks can end with return refuse(...); a null error pointer just drops the
// message.
bool refuse(std::string* error, std::string why) {
    if (error) *error = "frame sheet refused: " + why;
    return false;
}

// Every field is checked against the one layout the cell cutter relies on, so that the
// pixel and palette reads after it stay inside the span.
bool check_header(std::span<const uint8_t> file, std::string* error) {
    // This test comes first because every field read below lies within the first 54 bytes (the
    // last, colours used, ends at byte 50).
    if (file.size() < kHeadersSize)
        return refuse(error, "truncated: " + std::to_string(file.size()) +
                                 " bytes, too short for the BMP headers");
    if (file[0] != 'B' || file[1] != 'M') return refuse(error, "no \"BM\" signature");
    const uint32_t declared = read_u32(file, 2);
    if (declared != kSheetFileSize)
        return refuse(error, "file size field says " + std::to_string(declared) + ", expected " +
                                 std::to_string(kSheetFileSize));
    // Size is compared both ways so the file must be exactly kSheetFileSize bytes; the declared
    // size alone is not relied on.
    if (file.size() < kSheetFileSize)
        return refuse(error, "truncated: " + std::to_string(file.size()) + " of " +
                                 std::to_string(kSheetFileSize) + " bytes");
    if (file.size() > kSheetFileSize)
        return refuse(error, std::to_string(file.size()) + " bytes, expected exactly " +
                                 std::to_string(kSheetFileSize));

    struct Field {
        const char* name;
        uint32_t value;
        uint32_t expected;
        uint32_t also_accepted;
    };
    // Each entry passes when it equals either expected or also_accepted; entries with no
    // alternative repeat the expected value.
    const Field fields[] = {
        {"pixel data offset", read_u32(file, 10), uint32_t(kSheetPixelOffset),
         uint32_t(kSheetPixelOffset)},
        {"info header size", read_u32(file, 14), uint32_t(kInfoHeaderSize),
         uint32_t(kInfoHeaderSize)},
        {"width", read_u32(file, 18), uint32_t(kSheetWidth), uint32_t(kSheetWidth)},
        {"colour planes", read_u16(file, 26), 1, 1},
        {"bits per pixel", read_u16(file, 28), 8, 8},
        {"compression", read_u32(file, 30), 0, 0},
        // Writers may leave the image size 0 for uncompressed data, and colours used 0
        // for "all 256".
        {"pixel data size", read_u32(file, 34), uint32_t(kPixelDataSize), 0},
        {"colours used", read_u32(file, 46), 256, 0},
    };
    for (const Field& f : fields) {
        if (f.value != f.expected && f.value != f.also_accepted)
            return refuse(error, std::string(f.name) + " is " + std::to_string(f.value) +
                                     ", expected " + std::to_string(f.expected));
    }
    const int32_t height = read_i32(file, 22);
    // A negative height (top-down rows) is refused too, since cell assumes bottom-up storage.
    if (height != kSheetHeight)
        return refuse(error, "height is " + std::to_string(height) + ", expected +" +
                                 std::to_string(kSheetHeight) + " (bottom-up rows)");
    return true;
}

}  // namespace

std::optional<FrameSheet> FrameSheet::load(std::span<const uint8_t> file, std::string* error) {
    if (!check_header(file, error)) return std::nullopt;
    FrameSheet sheet;
    for (std::size_t i = 0; i < 256; ++i) {
        // Palette entries follow the 54 header bytes, four per colour in blue, green, red,
        // reserved order, and are packed into 0x00RRGGBB.
        const std::size_t at = kHeadersSize + 4 * i;  // blue, green, red, 0
        sheet.palette_[i] = uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 1]) << 8 |
                            uint32_t(file[at]);
    }
    // Points into the caller's bytes; the sheet holds no copy, so the span's storage must outlive
    // it.
    sheet.pixels_ = file.data() + kSheetPixelOffset;
    // Cleared on success so a stale message from an earlier refusal is not left behind.
    if (error) error->clear();
    return sheet;
}

CellView FrameSheet::cell(int32_t k) const {
    // Any k wraps onto 0..20 (negative numbers too), as the frame counter itself does.
    const int32_t n = ((k % kCellCount) + kCellCount) % kCellCount;
    const int32_t column = n % kSheetColumns;
    const int32_t row = n / kSheetColumns;
    // Image row y is stored row 1259 - y.
    const std::ptrdiff_t stored_top = kSheetHeight - 1 - std::ptrdiff_t(kCellHeight) * row;
    CellView view;
    view.top_row = pixels_ + stored_top * kSheetWidth + std::ptrdiff_t(kCellWidth) * column;
    view.stride = -std::ptrdiff_t(kSheetWidth);
    return view;
}

}  // namespace tunnix
