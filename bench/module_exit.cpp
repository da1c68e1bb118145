// How fast the XScreenSaver module ends on SIGTERM, the daemon's way of stopping it: from the
// signal's sending to the process's end, measured RUNS times on a preview window of our own
// while the tunnel shows (and, with music on, the synthesizer runs). Goal: under 100 ms.
//
//   module_exit RUNS SETTLE_MS -- PROGRAM [ARGS...]     "{}" in ARGS becomes the window's id
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: %s RUNS SETTLE_MS -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const auto settle = std::chrono::milliseconds(std::atoi(argv[2]));
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 1;
    const int width = 320, height = 240;
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0xFFFFFF);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(x, window, CWOverrideRedirect, &a);
    XMapWindow(x, window);
    XSync(x, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);

    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        std::vector<std::string> args(argv + 4, argv + argc);
        for (auto& arg : args)
            if (arg == "{}") arg = id;
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> v;
            for (auto& arg : args) v.push_back(arg.data());
            v.push_back(nullptr);
            execvp(v[0], v.data());
            _exit(127);
        }
        // Up once the window's centre shows the tunnel rather than our white or its black.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        bool up = false;
        while (!up && Clock::now() < deadline) {
            XImage* image = XGetImage(x, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
            if (image) {
                const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
                up = pixel != 0 && pixel != 0xFFFFFF;
                XDestroyImage(image);
            }
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!up) {
            std::fprintf(stderr, "run %d: the tunnel never showed\n", run);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
        std::this_thread::sleep_for(settle);
        const auto sent = Clock::now();
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        const auto ended = Clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "run %d: status %d\n", run, status);
        ms.push_back(std::chrono::duration<double, std::milli>(ended - sent).count());
        std::printf("run %2d: %.1f ms\n", run + 1, ms.back());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("SIGTERM to end, %zu runs: median %.1f ms, worst %.1f ms\n", ms.size(), median, ms.back());
    XCloseDisplay(x);
    return 0;
}
