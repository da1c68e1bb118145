/*
 * Turns screenshots into Image values and compares them with what the saver should show. load_ppm
 * reads a binary screenshot into 0x00RRGGBB pixels, so black is exactly 0. non_black_outside and
 * non_black_box scan the whole image for pixels other than 0. ExpectedFrames draws each cell of
 * the frame sheet once, through the same Stretcher, into buffers the size of the box, and match
 * compares the box in a screenshot with them pixel by pixel. It must be built with the box size
 * later passed to match, or match returns -1.
 */
#include "screen.h"

#include <fstream>
#include <iterator>

#include "saver/display_box.h"
#include "saver/frame_sheet.h"
#include "saver/stretch.h"

namespace e2e {

std::optional<Image> load_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    // Only P6 with maxval 255 is accepted, so each sample is one byte; any other header, or a size
    // of zero or less, gives nothing.
    if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255 || width <= 0 || height <= 0)
        return std::nullopt;
    // operator>> stops before the whitespace after maxval; skipping that one byte makes the pixel
    // data start at the right place.
    in.get();  // the single blank after the header
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    // A short file gives nothing rather than a half-filled image; for example, 800x600 needs
    // 1,440,000 bytes.
    if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return std::nullopt;
    Image image{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return image;
}

int64_t non_black_outside(const Image& image, Rect r) {
    int64_t count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // The box is half-open, so x runs from r.x to r.x+r.width-1. A Rect of all zeros
            // contains no pixel, so every non-black pixel on the screen counts.
            const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            if (!inside && image.at(x, y) != 0) ++count;
        }
    return count;
}

Rect non_black_box(const Image& image) {
    // Minima start at the far edges and maxima at -1, so an all-black image leaves x1 at -1 and
    // yields an empty Rect of zeros.
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    // The corners are inclusive; for example, non-black pixels from x=140 to x=659 give width 520.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

ExpectedFrames::ExpectedFrames(const std::string& sheet_path, int target_width, int target_height, int box_width,
                               int box_height, int origin_x, int origin_y)
    : box_width_(box_width), box_height_(box_height) {
    std::ifstream in(sheet_path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto sheet = tunnix::FrameSheet::load(bytes, nullptr);
    // If the file is missing or the sheet fails to load, cells_ stays empty; loaded() is then
    // false and match returns -1 for every shot.
    if (!sheet) return;
    tunnix::Stretcher stretcher;
    for (int k = 0; k < tunnix::kCellCount; ++k) {
        std::vector<uint32_t> out(size_t(box_width) * size_t(box_height));
        // The row pitch is box_width. The origin picks which part of the target lands in the
        // buffer: for Size 20, a 1360x1020 target keeps the 800x600 that starts at (280,210).
        tunnix::Surface surface{out.data(), box_width, box_height, box_width, origin_x, origin_y};
        stretcher.draw(sheet->cell(k), sheet->palette(), {target_width, target_height}, surface);
        cells_.push_back(std::move(out));
    }
}

int ExpectedFrames::match(const Image& image, Rect box) const {
    // A box of another size than the drawn cells, or one not wholly on the image, never matches.
    if (box.width != box_width_ || box.height != box_height_ || box.x < 0 || box.y < 0 ||
        box.x + box.width > image.width || box.y + box.height > image.height)
        return -1;
    for (size_t k = 0; k < cells_.size(); ++k) {
        bool same = true;
        for (int y = 0; y < box.height && same; ++y) {
            const uint32_t* shot = &image.pixels[size_t(box.y + y) * size_t(image.width) + size_t(box.x)];
            const uint32_t* want = &cells_[k][size_t(y) * size_t(box.width)];
            for (int x = 0; x < box.width; ++x)
                if (shot[x] != want[x]) {
                    same = false;
                    break;
                }
        }
        // The first cell that is equal in every pixel wins, giving an index from 0 up to
        // kCellCount-1.
        if (same) return int(k);
    }
    return -1;
}

}  // namespace e2e
