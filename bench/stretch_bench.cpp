// One tick's stretch at full-screen sizes with Size 10, measured against a plain memset of
// the same output (the floor), a naive per-pixel loop, Qt's scaled drawImage and pixman's
// nearest-neighbour scaling. Prints each time and its ratio to memset.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "saver/display_box.h"
#include "saver/frame_sheet.h"
#include "saver/stretch.h"

namespace {

using namespace tunnix;

// Reads the whole file named by TUNNIX_SHEET; a file that cannot be opened gives an empty vector
// here rather than an error.
std::vector<uint8_t> read_sheet() {
    std::ifstream in(TUNNIX_SHEET, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Read once, on the first call, and kept for the rest of the run, so every benchmark and the sheet
// built from it share the same bytes.
const std::vector<uint8_t>& sheet_bytes() {
    static const std::vector<uint8_t> bytes = read_sheet();
    return bytes;
}

const FrameSheet& sheet() {
    // Built once, on first use; a failed load prints the reason and ends the whole program with 1,
    // so no benchmark runs without a sheet.
    static const FrameSheet s = [] {
        std::string error;
        auto loaded = FrameSheet::load(sheet_bytes(), &error);
        if (!loaded) {
            std::fprintf(stderr, "cannot load %s: %s\n", TUNNIX_SHEET, error.c_str());
            std::exit(1);
        }
        return *loaded;
    }();
    return s;
}

// The screen's part of a Size 10 box: as wide as the screen, overhanging top and bottom.
struct Screen {
    int32_t width, height;
    TargetSize target() const { return stretch_target(scale_factor(10, width)); }
    // Half the overhang, which centres the box vertically: a 1440-high target on a 1080-high
    // screen gives (1440 - 1080) / 2 = 180 rows skipped at the top.
    int32_t origin_y() const { return (target().height - height) / 2; }
};

// The two arguments given in sizes(), read as the screen's width and height.
Screen screen_of(const benchmark::State& state) { return {int32_t(state.range(0)), int32_t(state.range(1))}; }

void BM_Memset(benchmark::State& state) {
    Screen s = screen_of(state);
    std::vector<uint32_t> out(size_t(s.width) * size_t(s.height));
    for (auto _ : state) {
        // The byte written changes from one iteration to the next (0 to 127).
        std::memset(out.data(), int(state.iterations() & 0x7F), out.size() * 4);
        benchmark::ClobberMemory();
    }
}

void BM_OurStretch(benchmark::State& state) {
    Screen s = screen_of(state);
    std::vector<uint32_t> out(size_t(s.width) * size_t(s.height));
    Surface surface{out.data(), s.width, s.height, s.width, 0, s.origin_y()};
    Stretcher stretcher;
    int k = 0;
    for (auto _ : state) {
        stretcher.draw(sheet().cell(k), sheet().palette(), s.target(), surface);
        // Steps through every cell in turn, so each iteration reads a different cell's pixels.
        k = (k + 1) % kCellCount;
        benchmark::ClobberMemory();
    }
}

void BM_NaivePerPixel(benchmark::State& state) {
    Screen s = screen_of(state);
    std::vector<uint32_t> out(size_t(s.width) * size_t(s.height));
    TargetSize t = s.target();
    int k = 0;
    for (auto _ : state) {
        CellView c = sheet().cell(k);
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                // Row and column are worked out again for every pixel, with two divisions each.
                // For example, with a 180-row cell, a 1440-high target and an origin of 180,
                // screen row 0 reads cell row 180 * 180 / 1440 = 22.
                int64_t by = int64_t{y} + s.origin_y();
                out[size_t(y) * size_t(s.width) + size_t(x)] =
                    sheet().palette()[c.row(int32_t(by * kCellHeight / t.height))[int64_t{x} * kCellWidth / t.width]];
            }
        k = (k + 1) % kCellCount;
        benchmark::ClobberMemory();
    }
}

// The cell as Qt sees an 8-bit picture: an indexed image over the sheet's rows.
QImage qt_cell(int k) {
    CellView c = sheet().cell(k);
    // Bottom-up storage: the view's rows run backwards, so hand Qt a top-down copy once.
    QImage img(kCellWidth, kCellHeight, QImage::Format_Indexed8);
    QList<QRgb> table;
    // Each palette entry gets a full alpha byte, so Qt treats every colour as opaque.
    for (uint32_t p : sheet().palette()) table.push_back(0xFF000000u | p);
    img.setColorTable(table);
    for (int y = 0; y < kCellHeight; ++y) std::memcpy(img.scanLine(y), c.row(y), kCellWidth);
    return img;
}

void BM_QtDrawImage(benchmark::State& state) {
    Screen s = screen_of(state);
    QImage out(s.width, s.height, QImage::Format_RGB32);
    std::vector<QImage> cells;
    for (int k = 0; k < kCellCount; ++k) cells.push_back(qt_cell(k));
    TargetSize t = s.target();
    int k = 0;
    for (auto _ : state) {
        // The painter is opened and ended inside the loop, so its setup and flush count in the
        // time.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The whole target is drawn from -origin_y, so the overhang above and below falls outside
        // the image and is clipped. This leaves the same visible part that the other benchmarks
        // write.
        p.drawImage(QRect(0, -s.origin_y(), t.width, t.height), cells[size_t(k)]);
        p.end();
        k = (k + 1) % kCellCount;
        benchmark::ClobberMemory();
    }
}

void BM_PixmanNearest(benchmark::State& state) {
    Screen s = screen_of(state);
    std::vector<uint32_t> out(size_t(s.width) * size_t(s.height));
    // Wraps out's memory in place, with rows width * 4 bytes apart.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, s.width, s.height, out.data(), s.width * 4);
    pixman_indexed_t indexed{};
    indexed.color = 0;
    for (int i = 0; i < 256; ++i) indexed.rgba[i] = 0xFF000000u | sheet().palette()[size_t(i)];
    TargetSize t = s.target();
    std::vector<pixman_image_t*> cells;
    for (int k = 0; k < kCellCount; ++k) {
        CellView c = sheet().cell(k);
        // pixman takes a negative stride, so the bottom-up cell is used in place.
        auto* img = pixman_image_create_bits(PIXMAN_c8, kCellWidth, kCellHeight,
                                             reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(c.top_row)),
                                             int(c.stride));
        pixman_image_set_indexed(img, &indexed);
        pixman_transform_t tr;
        // pixman's transform maps destination coordinates to source coordinates, so the scale is
        // cell over target: 240 / 1920 = 0.125 for a 240-wide cell on a 1920-wide target.
        pixman_transform_init_scale(&tr, pixman_double_to_fixed(double(kCellWidth) / t.width),
                                    pixman_double_to_fixed(double(kCellHeight) / t.height));
        pixman_image_set_transform(img, &tr);
        pixman_image_set_filter(img, PIXMAN_FILTER_NEAREST, nullptr, 0);
        cells.push_back(img);
    }
    int k = 0;
    for (auto _ : state) {
        // The source offset (0, origin_y) picks which part of the scaled cell lands at the
        // destination's top-left corner.
        pixman_image_composite32(PIXMAN_OP_SRC, cells[size_t(k)], nullptr, dst, 0, s.origin_y(), 0, 0, 0, 0, s.width,
                                 s.height);
        k = (k + 1) % kCellCount;
        benchmark::ClobberMemory();
    }
    for (auto* c : cells) pixman_image_unref(c);
    pixman_image_unref(dst);
}

void sizes(benchmark::internal::Benchmark* b) {
    // Each size runs for at least one second, and times are reported in microseconds.
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond)->MinTime(1.0);
}

BENCHMARK(BM_Memset)->Apply(sizes);
BENCHMARK(BM_OurStretch)->Apply(sizes);
BENCHMARK(BM_NaivePerPixel)->Apply(sizes);
BENCHMARK(BM_QtDrawImage)->Apply(sizes);
BENCHMARK(BM_PixmanNearest)->Apply(sizes);

// Collects the results and prints each one's ratio to memset at the same size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Keeps each run's real time per iteration, in the unit set in sizes(), for the table
        // printed at the end.
        for (const Run& r : runs) results_.push_back({r.benchmark_name(), r.GetAdjustedRealTime()});
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %12s %10s\n", "benchmark", "time (us)", "x memset");
        for (const auto& [name, time] : results_) {
            // A name such as "BM_OurStretch/1920/1080" gives "/1920/1080", which is then matched
            // against "BM_Memset/1920/1080".
            std::string size = name.substr(name.find('/'));
            // Stays 0 when memset did not run at this size, and the ratio is then printed as 0.
            double floor = 0;
            for (const auto& [n, t] : results_)
                if (n == "BM_Memset" + size) floor = t;
            std::printf("%-40s %12.1f %10.2f\n", name.c_str(), time, floor > 0 ? time / floor : 0.0);
        }
    }

private:
    std::vector<std::pair<std::string, double>> results_;
};

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets QGuiApplication start without a display. It has to be set before
    // the application object is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Takes the benchmark library's own flags from what is left in argc and argv.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
