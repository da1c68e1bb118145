// The frame sheet's loader and cell cutter: cells cut from the right stored rows and bytes,
// the bottom-up storage honoured, the colour table expanded, and damaged files refused
// without a read past their end (run under AddressSanitizer to see the last).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "saver/frame_sheet.h"

#ifndef TUNNIX_SHEET_PATH
#error "TUNNIX_SHEET_PATH must name the committed frame sheet"
#endif

namespace tunnix {
namespace {

std::vector<uint8_t> read_committed_sheet() {
    std::ifstream in(TUNNIX_SHEET_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A valid sheet whose pixels say where they are: pixel (x, y) of cell k, counted from the
// cell's top-left corner, holds marker(k, x, y). Colour table entry i is blue i, green
// 255 - i, red i ^ 0x5A, and its fourth byte, which a reader must ignore, is 0xEE.
uint8_t marker(int k, int x, int y) { return uint8_t((k * 37 + x + 7 * y) % 256); }

std::vector<uint8_t> marked_sheet() {
    std::vector<uint8_t> b(908278, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, 908278);
    put32(b, 10, 1078);
    put32(b, 14, 40);
    put32(b, 18, 720);
    put32(b, 22, 1260);
    put16(b, 26, 1);
    put16(b, 28, 8);
    put32(b, 34, 907200);
    put32(b, 46, 256);
    put32(b, 50, 256);
    for (int i = 0; i < 256; ++i) {
        b[54 + 4 * i] = uint8_t(i);
        b[54 + 4 * i + 1] = uint8_t(255 - i);
        b[54 + 4 * i + 2] = uint8_t(i ^ 0x5A);
        b[54 + 4 * i + 3] = 0xEE;
    }
    // Written straight from the file format: image row y is stored row 1259 - y.
    for (int y = 0; y < 1260; ++y)
        for (int x = 0; x < 720; ++x) {
            const int k = (y / 180) * 3 + x / 240;
            b[1078 + size_t(1259 - y) * 720 + size_t(x)] = marker(k, x % 240, y % 180);
        }
    return b;
}

// --- Cutting cells ------------------------------------------------------------------------

struct CellPlace {
    int k;
    int first_stored_row;  // the stored row holding the cell's top row
    int last_stored_row;   // ... and its bottom row
    int first_byte;        // where the cell starts within each of those rows
};

void PrintTo(const CellPlace& p, std::ostream* os) { *os << "cell " << p.k; }

// The places as the file format documents them, written out rather than computed.
const CellPlace kCellPlaces[] = {
    {0, 1259, 1080, 0},    // top-left: the first 240 bytes of the last 180 stored rows
    {2, 1259, 1080, 480},  // right-hand block of the top row
    {3, 1079, 900, 0},     // starts the second row of cells, y = 180
    {20, 179, 0, 480},     // bottom-right: bytes 480 to 719 of the first 180 stored rows
};

class CommittedSheetCells : public ::testing::TestWithParam<CellPlace> {};

TEST_P(CommittedSheetCells, CellIsAViewOfTheDocumentedBytes) {
    static const std::vector<uint8_t> file = read_committed_sheet();
    ASSERT_EQ(file.size(), kSheetFileSize) << "cannot read " << TUNNIX_SHEET_PATH;
    std::string error;
    const auto sheet = FrameSheet::load(file, &error);
    ASSERT_TRUE(sheet) << error;
    const CellPlace& place = GetParam();
    const CellView cell = sheet->cell(place.k);
    EXPECT_EQ(cell.width, 240);
    EXPECT_EQ(cell.height, 180);
    // A view into the file's own bytes, not a copy.
    EXPECT_EQ(cell.top_row, file.data() + 1078 + size_t(place.first_stored_row) * 720 + place.first_byte);
    EXPECT_EQ(cell.row(179), file.data() + 1078 + size_t(place.last_stored_row) * 720 + place.first_byte);
    // Going down the cell goes back through the stored rows, one row of the sheet at a time.
    for (int y = 0; y < 180; ++y) {
        const int stored_row = place.first_stored_row - y;
        const uint8_t* expected = file.data() + 1078 + size_t(stored_row) * 720 + place.first_byte;
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ(cell.row(y)[x], expected[x]) << "cell " << place.k << " pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(DocumentedCells, CommittedSheetCells, ::testing::ValuesIn(kCellPlaces),
                         [](const auto& info) { return "cell_" + std::to_string(info.param.k); });

TEST(FrameSheetCells, EveryCellShowsItsOwnPixelsTheRightWayUp) {
    const std::vector<uint8_t> file = marked_sheet();
    const auto sheet = FrameSheet::load(file, nullptr);
    ASSERT_TRUE(sheet);
    for (int k = 0; k < 21; ++k) {
        const CellView cell = sheet->cell(k);
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 240; ++x)
                ASSERT_EQ(cell.row(y)[x], marker(k, x, y)) << "cell " << k << " pixel " << x << "," << y;
    }
}

TEST(FrameSheetCells, ReadingTheRowsTopDownWouldShowOtherCellsUpsideDown) {
    // What a reader that ignored the bottom-up storage would take for cell k: rows 180 * (k / 3)
    // onwards of the stored data. It is cell 3 * (6 - k / 3) + k % 3 upside down, and so not
    // what the cutter returns.
    const std::vector<uint8_t> file = marked_sheet();
    const auto sheet = FrameSheet::load(file, nullptr);
    ASSERT_TRUE(sheet);
    for (int k : {0, 2, 3, 20}) {
        const int column = k % 3, row = k / 3;
        const int mirrored = 3 * (6 - row) + column;
        int differing = 0;
        for (int y = 0; y < 180; ++y) {
            const uint8_t* naive = file.data() + 1078 + size_t(180 * row + y) * 720 + 240 * column;
            for (int x = 0; x < 240; ++x) {
                ASSERT_EQ(naive[x], marker(mirrored, x, 179 - y));
                differing += naive[x] != sheet->cell(k).row(y)[x];
            }
        }
        EXPECT_GT(differing, 240 * 180 * 9 / 10) << "cell " << k;
    }
}

TEST(FrameSheetCells, NumbersOutsideTheCycleWrapOntoIt) {
    const std::vector<uint8_t> file = marked_sheet();
    const auto sheet = FrameSheet::load(file, nullptr);
    ASSERT_TRUE(sheet);
    const struct {
        int32_t k;
        int32_t same_as;
    } cases[] = {{21, 0}, {22, 1}, {41, 20}, {-1, 20}, {-21, 0}, {-22, 20},
                 {INT32_MAX, INT32_MAX % 21}, {INT32_MIN, (INT32_MIN % 21 + 21) % 21}};
    for (const auto& c : cases) {
        EXPECT_EQ(sheet->cell(c.k).top_row, sheet->cell(c.same_as).top_row) << "k = " << c.k;
        EXPECT_EQ(sheet->cell(c.k).stride, sheet->cell(c.same_as).stride) << "k = " << c.k;
    }
}

TEST(FrameSheetPalette, EntriesBecomeZeroRedGreenBlue) {
    const std::vector<uint8_t> file = marked_sheet();
    const auto sheet = FrameSheet::load(file, nullptr);
    ASSERT_TRUE(sheet);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t expected = (i ^ 0x5Au) << 16 | (255 - i) << 8 | i;
        EXPECT_EQ(sheet->palette()[i], expected) << "entry " << i;
    }
}

// --- Refusing damaged files ---------------------------------------------------------------

struct Damage {
    const char* what;
    size_t length;  // of the damaged file
    size_t at;      // where a field is overwritten, or SIZE_MAX for none
    int bytes;      // its width, 1, 2 or 4
    uint32_t value;
    const char* said;  // a word the error message must contain
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

constexpr size_t kWhole = 908278;
constexpr size_t kNone = SIZE_MAX;

const Damage kDamages[] = {
    {"empty", 0, kNone, 0, 0, "truncated"},
    {"signature and a byte", 3, kNone, 0, 0, "truncated"},
    {"shorter than the headers", 53, kNone, 0, 0, "truncated"},
    {"headers only", 54, kNone, 0, 0, "truncated"},
    {"colour table cut short", 600, kNone, 0, 0, "truncated"},
    {"pixels cut short", kWhole / 2, kNone, 0, 0, "truncated"},
    {"last byte missing", kWhole - 1, kNone, 0, 0, "truncated"},
    {"one byte too many", kWhole + 1, kNone, 0, 0, "expected exactly"},
    {"signature BA", kWhole, 1, 1, 'A', "signature"},
    {"signature lower case", kWhole, 0, 2, 'b' | 'm' << 8, "signature"},
    {"file size field one short", kWhole, 2, 4, kWhole - 1, "file size"},
    {"file size field zero", kWhole, 2, 4, 0, "file size"},
    {"pixel offset 1077", kWhole, 10, 4, 1077, "pixel data offset"},
    {"pixel offset past the end", kWhole, 10, 4, 0xFFFFFFF0u, "pixel data offset"},
    {"core header (12 bytes)", kWhole, 14, 4, 12, "info header size"},
    {"version 5 header (124 bytes)", kWhole, 14, 4, 124, "info header size"},
    {"width 719", kWhole, 18, 4, 719, "width"},
    {"width 721", kWhole, 18, 4, 721, "width"},
    {"rows stored top-down", kWhole, 22, 4, uint32_t(-1260), "height"},
    {"height 1259", kWhole, 22, 4, 1259, "height"},
    {"height 2520", kWhole, 22, 4, 2520, "height"},
    {"no colour planes", kWhole, 26, 2, 0, "colour planes"},
    {"two colour planes", kWhole, 26, 2, 2, "colour planes"},
    {"4 bits per pixel", kWhole, 28, 2, 4, "bits per pixel"},
    {"24 bits per pixel", kWhole, 28, 2, 24, "bits per pixel"},
    {"run-length compressed", kWhole, 30, 4, 1, "compression"},
    {"bit fields", kWhole, 30, 4, 3, "compression"},
    {"pixel data size one short", kWhole, 34, 4, 907199, "pixel data size"},
    {"pixel data size one over", kWhole, 34, 4, 907201, "pixel data size"},
    {"255 colours used", kWhole, 46, 4, 255, "colours used"},
    {"16 colours used", kWhole, 46, 4, 16, "colours used"},
};

// Exactly `length` bytes on the heap, so that a read past the end is a sanitizer error.
std::vector<uint8_t> damaged(const Damage& d) {
    std::vector<uint8_t> whole = marked_sheet();
    whole.resize(std::max(whole.size(), d.length), 0x77);
    if (d.at != kNone)
        for (int i = 0; i < d.bytes; ++i) whole[d.at + i] = uint8_t(d.value >> (8 * i));
    return std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(d.length));
}

class DamagedSheet : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSheet, IsRefusedWithAReason) {
    const Damage& d = GetParam();
    const std::vector<uint8_t> file = damaged(d);
    std::string error;
    EXPECT_FALSE(FrameSheet::load(file, &error)) << d.what;
    EXPECT_NE(error.find(d.said), std::string::npos) << d.what << ": said \"" << error << "\"";
    // No one asked why: still refused, and nothing written.
    EXPECT_FALSE(FrameSheet::load(file, nullptr)) << d.what;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedSheet, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c) name += std::isalnum(uint8_t(*c)) ? *c : '_';
    return name;
});

TEST(FrameSheetLoad, AcceptsTheOtherValuesWritersUseAndIgnoresTheRest) {
    // A pixel data size of 0 and colours used 0 both mean "as the rest of the header says";
    // the resolutions, important colours and reserved fields say nothing about the layout.
    const struct {
        size_t at;
        int bytes;
        uint32_t value;
    } variants[] = {{34, 4, 0}, {46, 4, 0}, {50, 4, 0}, {50, 4, 17}, {38, 4, 2835},
                    {42, 4, 2835}, {6, 2, 0xBEEF}, {8, 2, 1}};
    for (const auto& v : variants) {
        std::vector<uint8_t> file = marked_sheet();
        for (int i = 0; i < v.bytes; ++i) file[v.at + i] = uint8_t(v.value >> (8 * i));
        std::string error = "left from before";
        const auto sheet = FrameSheet::load(file, &error);
        ASSERT_TRUE(sheet) << "offset " << v.at << " = " << v.value << ": " << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(sheet->cell(20).row(179)[239], marker(20, 239, 179));
    }
}

TEST(FrameSheetLoad, TheCommittedSheetLoads) {
    const std::vector<uint8_t> file = read_committed_sheet();
    std::string error;
    EXPECT_TRUE(FrameSheet::load(file, &error)) << TUNNIX_SHEET_PATH << ": " << error;
}

}  // namespace
}  // namespace tunnix
