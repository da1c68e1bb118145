// The floor for the saver's paint path: the least a program can do to show the same frames.
// One full-screen X11 window; 100 times a second the next 240x180 cell of the same sheet is
// enlarged nearest-neighbour (the same target and place as the saver's display box at the given
// Size) straight into an MIT-SHM image, which one XShmPutImage sends to the window. No toolkit,
// no other work. The scaler is a plain one: a column table, each distinct row written once,
// repeated rows copied.
//
//   floor_probe SIZE SECONDS     (the window is titled "floor-probe")

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/plain_stretch.h"
#include "saver/display_box.h"
#include "saver/frame_sheet.h"

namespace {

Bool is_completion(Display*, XEvent* e, XPointer arg) { return e->type == *reinterpret_cast<int*>(arg); }

void add_ns(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

long ns_between(const timespec& a, const timespec& b) {
    return (b.tv_sec - a.tv_sec) * 1000000000L + (b.tv_nsec - a.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tunnix;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SIZE SECONDS\n", argv[0]);
        return 2;
    }
    const auto size = int16_t(std::atoi(argv[1]));
    const double seconds = std::atof(argv[2]);

    const auto sheet = bench::load_sheet(TUNNIX_SHEET);
    if (!sheet) return 2;

    Display* x = XOpenDisplay(nullptr);
    if (!x || !XShmQueryExtension(x)) {
        std::fprintf(stderr, "no X display with MIT-SHM\n");
        return 2;
    }
    const int screen = DefaultScreen(x);
    const int sw = DisplayWidth(x, screen), sh = DisplayHeight(x, screen);

    // The display box: the cell times the factor, centred; only its part on the screen is drawn.
    const TargetSize target = stretch_target(scale_factor(size, sw));
    const int box_left = (sw - target.width) / 2, box_top = (sh - target.height) / 2;
    const int vx0 = std::max(box_left, 0), vy0 = std::max(box_top, 0);
    const int vw = std::min(box_left + target.width, sw) - vx0, vh = std::min(box_top + target.height, sh) - vy0;
    if (vw <= 0 || vh <= 0) return 2;
    const int origin_x = vx0 - box_left, origin_y = vy0 - box_top;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x, screen);
    attributes.override_redirect = True;
    ::Window window = XCreateWindow(x, RootWindow(x, screen), 0, 0, unsigned(sw), unsigned(sh), 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XStoreName(x, window, "floor-probe");
    XSelectInput(x, window, ExposureMask);
    XMapWindow(x, window);
    for (XEvent e;;) {
        XNextEvent(x, &e);
        if (e.type == Expose) break;
    }
    GC gc = XCreateGC(x, window, 0, nullptr);

    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(x, DefaultVisual(x, screen), unsigned(DefaultDepth(x, screen)), ZPixmap, nullptr,
                                    &info, unsigned(vw), unsigned(vh));
    if (!image || image->bits_per_pixel != 32) return 2;
    info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(vh), IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    if (info.shmid < 0 || info.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(x, &info)) return 2;
    XSync(x, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    int completion = XShmGetEventBase(x) + ShmCompletion;

    const bench::PlainStretch stretch(target, origin_x, origin_y, vw, vh);
    const auto& palette = sheet->palette();
    const size_t stride = size_t(image->bytes_per_line) / 4;
    auto* out = reinterpret_cast<uint32_t*>(image->data);

    timespec next, start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    next = start;
    bool pending = false;
    long frames = 0;
    for (int k = 0;; k = (k + 1) % kCellCount) {
        if (pending) {  // the server has read the last frame before this one overwrites it
            XEvent e;
            XIfEvent(x, &e, is_completion, reinterpret_cast<XPointer>(&completion));
        }
        const CellView cell = sheet->cell(k);
        stretch.draw(cell, palette, out, stride);
        XShmPutImage(x, window, gc, image, 0, 0, vx0, vy0, unsigned(vw), unsigned(vh), True);
        XFlush(x);
        pending = true;
        ++frames;

        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (seconds > 0 && double(ns_between(start, now)) / 1e9 >= seconds) break;
        add_ns(next, 10000000L);
        // Late by a whole period or more: skip the missed ticks, as a timer would.
        while (ns_between(next, now) > 0) add_ns(next, 10000000L);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    std::printf("%ld frames\n", frames);
    XShmDetach(x, &info);
    XCloseDisplay(x);
    return 0;
}
