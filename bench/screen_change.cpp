// How fast the running saver follows a change of the screen's size, and how much of the desktop
// shows when it does not. Starts an Xvfb of its own (at 1280 by 1024, shrunk to 800 by 600 with
// xrandr: Xvfb never grows past its starting size), gives the desktop a colour of its own,
// then, RUNS times each way (800x600 to 1280x1024, and back), starts the program at the first
// size, waits for its picture, changes the size with xrandr and ends the program again. Each
// change is timed from the moment xrandr has returned (the server has the new size):
//   covered    a mapped top-level window holds the whole new screen (a window query, polled);
//   laid out   the first frame put in the box's place for the new size (the X server's DAMAGE
//              report of exactly that rectangle), then checked with a screenshot: the cell
//              exactly in the box, black everywhere else.
// A change not followed within 3 s counts the desktop's pixels showing then.
//
//   screen_change RUNS -- PROGRAM ARGS...
//
// The program runs with our environment plus DISPLAY, and must find Size 5 and no music in its
// settings (bench/screen_change.sh sets that up).

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "process.h"
#include "x_server.h"

extern char** environ;

namespace {

using namespace tunnix::e2e;
using Ms = std::chrono::duration<double, std::milli>;

constexpr uint32_t kDesktop = 0x3A6EA5;

struct Size {
    const char* name;
    ScreenSize screen;
    FrameView view;  // Size 5
};

const Size kSmall{"800x600", {800, 600}, {{140, 105, 520, 390}}};
const Size kLarge{"1280x1024", {1280, 1024}, {{260, 227, 760, 570}}};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The X server's reports of what is drawn anywhere on the screen.
class DamageWatch {
public:
    explicit DamageWatch(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
        int error = 0;
        if (!x_ || !XDamageQueryExtension(x_, &event_base_, &error)) return;
        damage_ = XDamageCreate(x_, DefaultRootWindow(x_), XDamageReportRawRectangles);
        XSync(x_, False);
    }
    ~DamageWatch() {
        if (damage_) XDamageDestroy(x_, damage_);
        if (x_) XCloseDisplay(x_);
    }
    bool ok() const { return damage_ != 0; }
    void forget() {
        XSync(x_, False);
        while (XPending(x_)) {
            XEvent e;
            XNextEvent(x_, &e);
        }
    }
    // True once a drawing of exactly this rectangle has been reported; waits at most `wait`.
    bool drawn(const Rect& r, std::chrono::milliseconds wait) {
        if (!XPending(x_)) {
            pollfd p{ConnectionNumber(x_), POLLIN, 0};
            ::poll(&p, 1, int(wait.count()));
        }
        bool seen = false;
        while (XPending(x_)) {
            XEvent e;
            XNextEvent(x_, &e);
            if (e.type != event_base_ + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (d.area.x == r.x && d.area.y == r.y && d.area.width == r.width && d.area.height == r.height) seen = true;
        }
        return seen;
    }

private:
    Display* x_;
    int event_base_ = 0;
    Damage damage_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "--") {
        std::fprintf(stderr, "usage: screen_change RUNS -- PROGRAM ARGS...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::vector<std::string> program(argv + 3, argv + argc);

    XServer x(kSmall.screen.width, kSmall.screen.height, 120, kLarge.screen);
    x.paint_desktop(kDesktop);
    // The pointer rests on both sizes' screens.
    x.xdotool({"mousemove", "400", "300"});
    DamageWatch damage(x.display());
    if (!damage.ok()) {
        std::fprintf(stderr, "no DAMAGE extension\n");
        return 2;
    }
    Env env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + x.display());

    struct Figures {
        std::vector<double> covered, laid_out;
    } grow, shrink;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        for (const auto& [from, to] : {std::pair{&kSmall, &kLarge}, {&kLarge, &kSmall}}) {
            const ExpectedFrames start(from->view), frames(to->view);
            Figures& figures = to == &kLarge ? grow : shrink;
            const Rect screen{0, 0, to->screen.width, to->screen.height};
            // A saver of its own for each change, settled at the first size.
            if (!x.set_screen_size(from->screen.width, from->screen.height)) {
                std::fprintf(stderr, "xrandr could not make the screen %s\n", from->name);
                return 1;
            }
            Process saver(program, env);
            if (!wait_until([&] { return start.match(x.screenshot()) >= 0; }, 120s, 10ms)) {
                std::fprintf(stderr, "the saver's picture did not appear at %s\n", from->name);
                return 1;
            }
            damage.forget();
            if (!x.set_screen_size(screen.width, screen.height)) {
                std::fprintf(stderr, "xrandr could not make the screen %s\n", to->name);
                return 1;
            }
            const auto changed = Clock::now();
            const auto deadline = changed + 3000ms;
            auto since = [&] { return Ms(Clock::now() - changed).count(); };
            double covered = -1, laid_out = -1;
            while ((covered < 0 || laid_out < 0) && Clock::now() < deadline) {
                if (laid_out < 0 && damage.drawn(frames.box(), covered < 0 ? 0ms : 5ms)) laid_out = since();
                if (covered < 0) {
                    const std::vector<TopLevel> windows = x.windows();
                    if (std::any_of(windows.begin(), windows.end(),
                                    [&](const TopLevel& w) { return w.geometry.contains(screen); }))
                        covered = since();
                }
            }
            // What the first frame in the new place looks like, with what is around it.
            const bool shown = laid_out >= 0 && wait_until([&] { return frames.match(x.screenshot()) >= 0; }, 1000ms);
            if (covered >= 0 && shown) {
                figures.covered.push_back(covered);
                figures.laid_out.push_back(laid_out);
                std::printf("%s to %-9s covered at %6.1f ms, first frame laid out for it at %6.1f ms\n", from->name,
                            to->name, covered, laid_out);
            } else {
                ++failures;
                std::printf("%s to %-9s NOT followed within 3000 ms (%s): %lld desktop pixels showing\n", from->name,
                            to->name, covered < 0 ? "no window covers the screen" : "the box is not laid out for it",
                            static_cast<long long>(pixels_of_colour(x.screenshot(), kDesktop)));
            }
            std::fflush(stdout);
            saver.kill_and_reap();
        }
    }
    for (const auto& [name, f] : {std::pair{"grow   800x600 -> 1280x1024", &grow}, {"shrink 1280x1024 -> 800x600", &shrink}}) {
        std::printf("%s: %zu of %d followed", name, f->laid_out.size(), runs);
        if (!f->laid_out.empty())
            std::printf("; median covered at %.1f ms, laid out at %.1f ms", median(f->covered), median(f->laid_out));
        std::printf("\n");
    }
    return failures ? 1 : 0;
}
