// The saver's memory on each Wayland compositor, side by side in one run: sway (the layer
// shell) and GNOME Shell (Mutter: no layer shell, the saver's own full-screen windows), both
// with a 1280x720 and a 1024x768 output, and KWin (the layer shell, two 1024x768 outputs).
// Size 0, no music: each run starts the compositor, starts the saver, waits for the tunnel on
// the first output, lets it run HOLD_S seconds more and reads the saver's peak resident memory
// (VmHWM) and its memory now (VmRSS) from /proc before a key ends it.
//
//   desktop_memory [RUNS] [HOLD_S]      RUNS per compositor (3), HOLD_S seconds (5)
//
// A compositor that is not installed is left out, and the line says why.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frames.h"
#include "wayland_session.h"

namespace {

using namespace tunnix::e2e;

long status_kb(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

struct Setup {
    Compositor compositor;
    std::vector<OutputSize> outputs;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const int hold_s = argc > 2 ? std::atoi(argv[2]) : 5;
    const Setup setups[] = {
        {Compositor::Sway, {{1280, 720}, {1024, 768}}},
        {Compositor::Gnome, {{1280, 720}, {1024, 768}}},
        {Compositor::Kwin, {{1024, 768}, {1024, 768}}},
    };
    std::printf("%-8s %-28s %12s %12s\n", "where", "path", "peak MB", "now MB");
    for (const Setup& setup : setups) {
        if (auto why = cannot_run(setup.compositor)) {
            std::printf("%-8s left out: %s\n", name_of(setup.compositor), why->c_str());
            continue;
        }
        std::vector<double> peaks, nows;
        std::string path = "?";
        for (int run = 0; run < runs; ++run) {
            WaylandSession s(setup.compositor, setup.outputs);
            if (auto why = s.failed()) {
                std::printf("%-8s did not start: %s\n", name_of(setup.compositor), why->c_str());
                break;
            }
            s.write_settings("[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=0\r\nMusic=0\r\n");
            const OutputSize& first = setup.outputs[0];
            const ExpectedFrames frames(FrameView{{(first.width - 240) / 2, (first.height - 180) / 2, 240, 180}});
            Process saver = s.start("/s");
            if (s.wait_for_cell(s.output_name(0), frames, 90s) < 0) {
                std::printf("%-8s no tunnel on %s\n%s\n", name_of(setup.compositor), s.output_name(0).c_str(),
                            s.saver_log().c_str());
                break;
            }
            std::this_thread::sleep_for(std::chrono::seconds(hold_s));
            peaks.push_back(status_kb(saver.pid(), "VmHWM") / 1024.0);
            nows.push_back(status_kb(saver.pid(), "VmRSS") / 1024.0);
            const std::string log = s.saver_log();
            path = log.find("on the layer shell") != std::string::npos ? "layer shell"
                   : log.find("in full-screen windows") != std::string::npos ? "full-screen xdg_toplevel"
                                                                             : "?";
            s.key("space");
            saver.wait_for_exit(30s);
        }
        if (peaks.empty()) continue;
        std::sort(peaks.begin(), peaks.end());
        std::sort(nows.begin(), nows.end());
        std::printf("%-8s %-28s %12.1f %12.1f   (median of %zu; peaks %.1f to %.1f)\n", name_of(setup.compositor),
                    path.c_str(), peaks[peaks.size() / 2], nows[nows.size() / 2], peaks.size(), peaks.front(),
                    peaks.back());
    }
    return 0;
}
