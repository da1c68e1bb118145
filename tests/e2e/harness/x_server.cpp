/*
 * Starts a headless X server for the tests, either Xvfb or Xorg with its dummy driver at an exact
 * 60 Hz, and learns its display number through a -displayfd pipe. It then holds one Xlib
 * connection in x_, sets Xft.dpi with xrdb, and shrinks the screen through xrandr when it was
 * started larger. The other methods read and drive that display through x_: screenshots, cursor
 * visibility, windows by title, focus, close requests and the screen saver's state. xset, xdotool
 * and import run as child programs with env(). Counting new windows needs watch_window_creation
 * first; each later windows_created or windows_mapped call adds the events queued since then.
 */
#include "x_server.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace tunnix::e2e {

namespace {

// Reads the display number Xvfb writes once it accepts connections.
std::string read_display_number(int fd, std::chrono::milliseconds timeout) {
    // Xvfb writes the number followed by a newline, so reading goes on until a newline arrives; a
    // poll that times out or fails only loops back, and the deadline check then ends it with an
    // empty string.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, int(left.count())) <= 0) continue;
        char c[16];
        // A read of 0 means every write end is closed, which happens once the server exits,
        // because the parent closes its own copy first; empty is the failure signal.
        const ssize_t n = ::read(fd, c, sizeof c);
        if (n <= 0) return {};
        text.append(c, size_t(n));
    }
    // The text before the first newline, e.g. "3\n" gives "3".
    return text.substr(0, text.find('\n'));
}

// Prefers _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit units of it, and falls back to the legacy
// WM_NAME through XFetchName when that is absent or empty; empty when neither is set.
std::string window_title(Display* x, Window w) {
    const Atom net_wm_name = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(x, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(x, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

}  // namespace

namespace {

// One mode of exactly this size at 60 Hz: totals whose product times 60 is a whole number of
// kHz (the unit Xorg keeps the clock in), so that RandR reports 60 Hz exactly.
std::string xorg_dummy_config(int width, int height, int depth) {
    // h_total is rounded up to a multiple of 50, so h_total*60 is a multiple of 3000 and the clock
    // in kHz divides exactly: 800x600 gives h_total 900, v_total 630, 900*630*60/1000 = 34020 kHz,
    // printed as "34.020".
    const int h_total = (width + 80 + 49) / 50 * 50, v_total = height + 30;
    const long clock_khz = long(h_total) * v_total * 60 / 1000;
    char modeline[256];
    std::snprintf(modeline, sizeof modeline, "\"%dx%d\" %ld.%03ld %d %d %d %d %d %d %d %d", width, height,
                  clock_khz / 1000, clock_khz % 1000, width, width + 8, width + 40, h_total, height, height + 3,
                  height + 8, v_total);
    // Enough for one 32-bit frame plus 16 MB of headroom: 800x600 needs 1875 KB, so VideoRam is
    // 18259.
    const long video_ram_kb = long(width) * height * 4 / 1024 + 16384;
    return std::string("Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
                       "  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
                       "Section \"Monitor\"\n  Identifier \"Monitor0\"\n  HorizSync 1.0-2000.0\n"
                       "  VertRefresh 1.0-200.0\n  Modeline ") +
           modeline +
           "\nEndSection\n"
           "Section \"Device\"\n  Identifier \"Card0\"\n  Driver \"dummy\"\n  VideoRam " +
           std::to_string(video_ram_kb) +
           "\nEndSection\n"
           "Section \"Screen\"\n  Identifier \"Screen0\"\n  Device \"Card0\"\n  Monitor \"Monitor0\"\n"
           "  DefaultDepth " +
           std::to_string(depth) + "\n  SubSection \"Display\"\n    Depth " + std::to_string(depth) +
           "\n    Modes \"" + std::to_string(width) + "x" + std::to_string(height) +
           "\"\n  EndSubSection\nEndSection\n";
}

}  // namespace

// The server starts at the larger of the requested size and largest, so xrandr can later grow it
// up to largest; the constructor's end then sets the requested size, e.g. 800x600 with largest
// 1920x1080 starts at 1920x1080.
XServer::XServer(int width, int height, int dpi, ScreenSize largest, int depth, XServerKind kind)
    : width_(std::max(width, largest.width)), height_(std::max(height, largest.height)) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    StartOptions options;
    // The child keeps the pipe's write end so that -displayfd can write the number into it.
    options.keep_fds = {fds[1]};
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x" + std::to_string(depth);
    // -noreset: the server keeps its resources (Xft.dpi) when the last program leaves. -br: a
    // black root, so that anything a program leaves on the screen shows.
    if (kind == XServerKind::XorgDummy60Hz) {
        // Its own configuration only (no system folder of snippets), no input devices of the
        // machine's, its log beside the configuration.
        xorg_dir_.emplace("tunnix-e2e-xorg");
        const std::filesystem::path& dir = xorg_dir_->path();
        std::filesystem::create_directories(dir / "conf.d");
        write_file(dir / "xorg.conf", xorg_dummy_config(width_, height_, depth));
        xvfb_ = Process({"Xorg", "-displayfd", std::to_string(fds[1]), "-config", (dir / "xorg.conf").string(),
                         "-configdir", (dir / "conf.d").string(), "-logfile", (dir / "xorg.log").string(), "-dpi",
                         std::to_string(dpi), "-br", "-nolisten", "tcp", "-noreset", "-novtswitch", "-sharevts"},
                        base_env(), options);
    } else {
        xvfb_ = Process({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-dpi",
                         std::to_string(dpi), "-br", "-nolisten", "tcp", "-noreset"},
                        base_env(), options);
    }
    ::close(fds[1]);
    const std::string number = read_display_number(fds[0], 20s);
    ::close(fds[0]);
    if (number.empty())
        throw std::runtime_error(kind == XServerKind::Xvfb ? "Xvfb did not start" : "Xorg (dummy) did not start");
    display_ = ":" + number;
    // Other clients' windows come and go while the tests look at them (a window manager's
    // frames): a request about one that has just gone fails, and is no reason to end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    x_ = XOpenDisplay(display_.c_str());
    if (!x_) throw std::runtime_error("cannot open " + display_);

    // mkstemp replaces the X's with a unique name; the file only lives until xrdb has merged it.
    char resources[] = "/tmp/tunnix-e2e-xrdb-XXXXXX";
    const int fd = ::mkstemp(resources);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    const std::string line = "Xft.dpi: " + std::to_string(dpi) + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    const RunResult xrdb = run({"xrdb", "-nocpp", "-merge", resources}, env());
    ::unlink(resources);
    if (!xrdb.finished || xrdb.exit_code != 0) throw std::runtime_error("xrdb failed");
    // Runs only when largest raised the start size, and throws if xrandr cannot bring it back.
    if ((width != width_ || height != height_) && !set_screen_size(width, height))
        throw std::runtime_error("xrandr cannot make the screen " + std::to_string(width) + "x" + std::to_string(height));
}

// Takes the first output whose second word is exactly "connected" ("disconnected" does not match),
// and notes whether an indented mode line already starts with the mode's name.
bool XServer::set_screen_size(int width, int height) {
    const RunResult query = run({"xrandr", "--query"}, env());
    if (!query.finished || query.exit_code != 0) return false;
    // Xvfb has one output, and only the mode of its starting size: other sizes are made as
    // modes first (-noreset keeps them; a server reset would drop them).
    std::istringstream lines(query.output);
    std::string output;
    bool has_mode = false;
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (output.empty() && second == "connected") output = first;
        if (!line.empty() && line[0] == ' ' && first == mode) has_mode = true;
    }
    if (output.empty()) return false;
    if (!has_mode) {
        // Timings only matter to real monitors: 60 Hz on a minimal blanking.
        const int h_total = width + 4, v_total = height + 4;
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.3f", double(h_total) * v_total * 60 / 1e6);
        std::vector<std::string> newmode{"xrandr", "--newmode", mode, clock};
        for (int v : {width, width + 1, width + 2, h_total, height, height + 1, height + 2, v_total})
            newmode.push_back(std::to_string(v));
        const RunResult made = run(newmode, env());
        const RunResult added = run({"xrandr", "--addmode", output, mode}, env());
        if (!made.finished || made.exit_code != 0 || !added.finished || added.exit_code != 0) return false;
    }
    const RunResult set = run({"xrandr", "--output", output, "--mode", mode}, env());
    if (!set.finished || set.exit_code != 0) return false;
    // The root window's size as the server has it now (Xlib's own idea of the screen size
    // waits for an event this connection never asked for).
    XWindowAttributes root;
    // Success needs the root to have exactly the new size; on false width_ and height_ keep their
    // old values.
    if (!XGetWindowAttributes(x_, DefaultRootWindow(x_), &root) || root.width != width || root.height != height)
        return false;
    width_ = width;
    height_ = height;
    return true;
}

// rgb is used as a pixel value, so it only means that colour when the visual's masks are 0xFF0000,
// 0xFF00 and 0xFF; XSync makes it visible before returning.
void XServer::paint_desktop(uint32_t rgb) const {
    XSetWindowBackground(x_, DefaultRootWindow(x_), rgb);
    XClearWindow(x_, DefaultRootWindow(x_));
    XSync(x_, False);
}

// The connection is closed before the server is signalled; a server still up after 5 s is killed
// and reaped.
XServer::~XServer() {
    if (x_) XCloseDisplay(x_);
    xvfb_.signal(SIGTERM);
    if (!xvfb_.wait_for_exit(5s)) xvfb_.kill_and_reap();
}

// Grabs the whole root at the current width_ and height_; empty Image when XGetImage fails.
Image XServer::screenshot() const {
    Image image;
    XImage* shot = XGetImage(x_, DefaultRootWindow(x_), 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
    if (!shot) return image;
    image.width = width_;
    image.height = height_;
    image.pixels.resize(size_t(width_) * size_t(height_));
    // The fast path copies 32-bit rows by bytes_per_line, the row stride, and clears the top byte;
    // any other layout goes through XGetPixel and keeps raw pixel values.
    const bool direct = shot->bits_per_pixel == 32 && shot->red_mask == 0xFF0000 && shot->green_mask == 0xFF00 &&
                        shot->blue_mask == 0xFF;
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = &image.pixels[size_t(y) * size_t(width_)];
        if (direct) {
            const auto* from = reinterpret_cast<const uint32_t*>(shot->data + size_t(y) * size_t(shot->bytes_per_line));
            for (int x = 0; x < width_; ++x) row[x] = from[x] & 0xFFFFFF;
        } else {
            for (int x = 0; x < width_; ++x) row[x] = uint32_t(XGetPixel(shot, x, y));
        }
    }
    XDestroyImage(shot);
    return image;
}

ChannelMasks XServer::pixel_masks() const {
    const Visual* v = DefaultVisual(x_, DefaultScreen(x_));
    return {uint32_t(v->red_mask), uint32_t(v->green_mask), uint32_t(v->blue_mask)};
}

// Part {10, 20, 300, 200} becomes "300x200+10+20"; +repage drops the crop's offset from the saved
// PNG.
bool XServer::save_png(const std::filesystem::path& file, const Rect& part) const {
    const std::string crop = std::to_string(part.width) + "x" + std::to_string(part.height) + "+" +
                             std::to_string(part.x) + "+" + std::to_string(part.y);
    const RunResult r = run({"import", "-window", "root", "-crop", crop, "+repage", file.string()}, env());
    return r.finished && r.exit_code == 0;
}

// The XFixes cursor pixels are ARGB with alpha in the top byte, so the cursor counts as hidden
// when every pixel has zero alpha; a server without XFixes throws.
bool XServer::pointer_hidden() const {
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(x_, &event_base, &error_base)) throw std::runtime_error("no XFixes");
    XFixesCursorImage* cursor = XFixesGetCursorImage(x_);
    // No current picture at all (seen under wine while the saver runs): nothing shows.
    if (!cursor) return true;
    bool hidden = true;
    for (size_t i = 0; i < size_t(cursor->width) * cursor->height; ++i)
        if ((cursor->pixels[i] >> 24) & 0xFF) hidden = false;
    XFree(cursor);
    return hidden;
}

// Only the root's direct viewable children, in XQueryTree's stacking order from bottom to top;
// InputOnly windows are listed with that flag.
std::vector<TopLevel> XServer::windows() const {
    std::vector<TopLevel> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x_, children[i], &a) || a.map_state != IsViewable) continue;
        found.push_back(
            {children[i], window_title(x_, children[i]), {a.x, a.y, a.width, a.height}, a.c_class == InputOnly});
    }
    if (children) XFree(children);
    return found;
}

// Searches depth-first through every viewable descendant; a window that is not viewable is skipped
// together with all its children.
bool XServer::shows_window_titled(const std::string& title) const {
    std::vector<Window> pending{DefaultRootWindow(x_)};
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x_, w, &root, &parent, &children, &count)) continue;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x_, children[i], &a) || a.map_state != IsViewable) continue;
            if (window_title(x_, children[i]) == title) {
                XFree(children);
                return true;
            }
            pending.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    return false;
}

// The first match in stacking order, so the lowest of several windows with the same title.
std::optional<TopLevel> XServer::window_titled(const std::string& title) const {
    for (const TopLevel& w : windows())
        if (w.title == title) return w;
    return std::nullopt;
}

// Polls every 10 ms; nullopt when the timeout passes.
std::optional<TopLevel> XServer::wait_for_window(const std::string& title, milliseconds timeout) const {
    std::optional<TopLevel> found;
    wait_until([&] { return (found = window_titled(title)).has_value(); }, timeout, 10ms);
    return found;
}

// Walks up from the focused window until its parent is the root; 0 when there is no focus, when
// focus follows the pointer, or when a query fails.
unsigned long XServer::focus_top_level() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_, &focus, &revert);
    if (focus == None || focus == PointerRoot) return 0;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x_, focus, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return focus;
        focus = parent;
    }
}

unsigned long XServer::transient_for(unsigned long window) const {
    Window owner = 0;
    if (!XGetTransientForHint(x_, window, &owner)) return 0;
    return owner;
}

// Sends WM_DELETE_WINDOW as a WM_PROTOCOLS client message straight to the window; with an empty
// event mask it reaches the client that created the window.
void XServer::request_close(unsigned long window) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window, False, NoEventMask, &e);
    XFlush(x_);
}

// Selecting on the root replaces this connection's event mask there; XSync and draining the queue
// drop everything earlier, so the counts start from zero now.
void XServer::watch_window_creation() {
    XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
    XSync(x_, False);
    while (XPending(x_)) {
        XEvent e;
        XNextEvent(x_, &e);
    }
    created_ = 0;
    mapped_ = 0;
}

// SubstructureNotify on the root reports only its direct children; XSync brings in every pending
// event, and the loop discards any event that is neither CreateNotify nor MapNotify.
void XServer::count_events() {
    XSync(x_, False);
    while (XPending(x_)) {
        XEvent e;
        XNextEvent(x_, &e);
        if (e.type == CreateNotify) ++created_;
        if (e.type == MapNotify) ++mapped_;
    }
}

int XServer::windows_created() {
    count_events();
    return created_;
}

int XServer::windows_mapped() {
    count_events();
    return mapped_;
}

// Timeout in seconds with a cycle interval of 0; other settings are left at their defaults.
void XServer::set_screen_saver_timeout(int seconds) const {
    XSetScreenSaver(x_, seconds, 0, DefaultBlanking, DefaultExposures);
    XSync(x_, False);
}

// False also when the info cannot be allocated or the query fails.
bool XServer::screen_saver_on() const {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return false;
    const bool on = XScreenSaverQueryInfo(x_, DefaultRootWindow(x_), info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

// Runs xset against this display through env(); true only when it exited 0 within run's default
// timeout.
bool XServer::xset(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xset"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run(argv, env());
    return r.finished && r.exit_code == 0;
}

// xdotool is run the same way as xset.
bool XServer::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult r = run(argv, env());
    return r.finished && r.exit_code == 0;
}

}  // namespace tunnix::e2e
