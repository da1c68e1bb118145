// tunnix: the screen saver as a native Linux program.
//   tunnix /s        run the saver
//   tunnix /c[:N]    show the setup dialog
//   tunnix --root | --window-id ID [--speed N] [--size N] [--music | --no-music]
//                    draw into an existing window, as an XScreenSaver module
// Anything else, and any second copy, ends at once.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/start.h"
#include "platform/posix/trace_stderr.h"
#include "platform/qt/module_host.h"
#include "platform/qt/qt_runtime.h"
#include "platform/wayland/wayland_runtime.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
    tunnix::posix::trace_to_stderr_if_asked();
    // A module draws into a window the daemon owns, one copy per monitor: decided before the
    // start procedure, whose single-copy rule would end every copy after the first.
    if (auto module = tunnix::qt::module_start_request(argc, argv)) tunnix::qt::run_module(argc, argv, *module);

    // The Qt application is made only when a window is about to be shown, so the
    // single-instance test and the modes that show nothing never touch the display.
    tunnix::qt::QtRuntime runtime(argc, argv);
    // In a Wayland session the saver goes on the layer shell where the compositor has one;
    // everything else stays Qt's.
    std::unique_ptr<tunnix::Runtime> wayland;
    if (tunnix::wayland::session_is_wayland()) wayland = tunnix::wayland::make_runtime(argc, argv, runtime);
    tunnix::Settings settings;
    tunnix::start(wayland ? *wayland : static_cast<tunnix::Runtime&>(runtime), settings);
    // Done once the start procedure returns: the window is gone, the music closed, the settings
    // written. The toolkit's teardown is skipped, as ExitSaver skips it: it costs tens of
    // milliseconds (Qt reads the whole font configuration only to free it), and a music worker
    // left behind by a hung audio server must not meet the libraries' exit-time destructors.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // what the sanitizers' exit would have checked
#endif
    runtime.end_now();
}
