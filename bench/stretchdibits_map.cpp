// Which cell pixel GDI's StretchDIBits (COLORONCOLOR) puts at each target pixel, against the
// scaler's X * 240 / W, Y * 180 / H, for the layouts the end-to-end cases check and the
// frame-cost bench's two screens. A Windows program, run under wine64 (or on Windows):
//
//   x86_64-w64-mingw32-g++ -O2 -static bench/stretchdibits_map.cpp -lgdi32 -o /tmp/map.exe
//   /usr/lib/wine/wine64 /tmp/map.exe
//
// The cell is coded, pixel (x, y) = y << 12 | x, so every pixel drawn names where it came from.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
struct Layout {
    const char* name;
    int screen_w, screen_h, left, top, width, height;  // the screen, then the box in it
};
}  // namespace

int main() {
    const Layout layouts[] = {
        {"Size0_800x600", 800, 600, 280, 210, 240, 180},
        {"Size5_800x600", 800, 600, 140, 105, 520, 390},
        {"Size10_800x600", 800, 600, 0, 0, 800, 600},
        {"Size10_1280x1024", 1280, 1024, 0, 32, 1280, 960},
        {"Size20_800x600", 800, 600, -280, -210, 1360, 1020},
        {"SizeMinus2_800x600", 800, 600, 336, 252, 128, 96},
        {"Size10_1920x1080", 1920, 1080, 0, -180, 1920, 1440},
        {"Size10_3840x2160", 3840, 2160, 0, -360, 3840, 2880},
    };
    std::vector<uint32_t> cell(240 * 180);
    for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 240; ++x) cell[y * 240 + x] = y << 12 | x;
    BITMAPINFO source{};
    source.bmiHeader = {sizeof(BITMAPINFOHEADER), 240, -180, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    int failed = 0;
    for (const Layout& l : layouts) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), l.screen_w, -l.screen_h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP screen = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!screen || !bits) return 2;
        HGDIOBJ old = SelectObject(dc, screen);
        auto* px = static_cast<uint32_t*>(bits);
        const uint32_t untouched = 0xFFFFFFFFu;
        std::fill_n(px, size_t(l.screen_w) * l.screen_h, untouched);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, l.left, l.top, l.width, l.height, 0, 0, 240, 180, cell.data(), &source, DIB_RGB_COLORS,
                      SRCCOPY);
        GdiFlush();
        long wrong = 0;
        for (int y = 0; y < l.screen_h; ++y) {
            for (int x = 0; x < l.screen_w; ++x) {
                const long bx = x - l.left, by = y - l.top;
                const bool inside = bx >= 0 && bx < l.width && by >= 0 && by < l.height;
                const uint32_t want = inside ? uint32_t(by * 180 / l.height) << 12 | uint32_t(bx * 240 / l.width) : untouched;
                const uint32_t got = inside ? px[size_t(y) * l.screen_w + x] & 0xFFFFFFu : px[size_t(y) * l.screen_w + x];
                if (got == want) continue;
                if (wrong++ == 0)
                    std::printf("  %s, first at (%d, %d): ours column %u row %u, StretchDIBits column %u row %u\n",
                                l.name, x, y, want & 0xFFF, want >> 12, got & 0xFFF, (got >> 12) & 0xFFF);
            }
        }
        std::printf("%-20s %8ld of %8ld pixels differ\n", l.name, wrong, long(l.screen_w) * l.screen_h);
        failed += wrong != 0;
        SelectObject(dc, old);
        DeleteObject(screen);
        DeleteDC(dc);
    }
    return failed;
}
