// Time from exec to the saver's window being mapped, and the program's peak resident memory
// then, for one settings folder. Prints "<ms> ms <kB> kB".
//
//   settings_startup PROGRAM ARGS...     (DISPLAY, XDG_CONFIG_HOME etc. from the environment)

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // A busy server can refuse a connection for a moment; try for a few seconds.
    Display* display = nullptr;
    for (int attempt = 0; attempt < 50 && !(display = XOpenDisplay(nullptr)); ++attempt) usleep(100000);
    if (!display) {
        std::printf("cannot open the display\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    const auto deadline = start + std::chrono::seconds(120);
    bool mapped = false;
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) mapped = true;
        }
        if (!mapped) usleep(200);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long peak_kb = -1;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::stol(line.substr(6));
    // The CPU time it spent, less bent by other work on the machine than the wall time.
    const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    std::ifstream stat_in(stat_path);
    std::string stat_line;
    std::getline(stat_in, stat_line);
    double cpu_ms = -1;
    if (const size_t close = stat_line.rfind(')'); close != std::string::npos) {
        std::istringstream fields(stat_line.substr(close + 2));
        std::string field;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoul(field);
            if (i == 15) stime = std::stoul(field);
        }
        cpu_ms = 1000.0 * double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!mapped) {
        std::printf("no window within 120 s\n");
        return 1;
    }
    std::printf("%.0f ms to the window, %.0f ms CPU, %ld kB peak\n", ms, cpu_ms, peak_kb);
    return 0;
}
