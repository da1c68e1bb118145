// tunnix: the screen saver as a native Linux program.
//   tunnix /s        run the saver
//   tunnix /c[:N]    show the setup dialog
//   tunnix --root | --window-id ID [--speed N] [--size N] [--music | --no-music]
//                    draw into an existing window, as an XScreenSaver module
// Anything else, and any second copy but a module's, ends at once.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/start.h"
#include "platform/posix/trace_stderr.h"
#include "platform/qt/qt_runtime.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
    tunnix::posix::trace_to_stderr_if_asked();
    // The Qt application is made only when a window is about to be shown, so the
    // single-instance test and the modes that show nothing never touch the display.
    tunnix::qt::QtRuntime runtime(argc, argv);
    tunnix::Settings settings;
    tunnix::start(runtime, settings);
    // Done once the start procedure returns: the window is gone, the music closed, the settings
    // written. The toolkit's teardown is skipped, as ExitSaver skips it: it costs tens of
    // milliseconds (Qt reads the whole font configuration only to free it), and a music worker
    // left behind by a hung audio server must not meet the libraries' exit-time destructors.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // what the sanitizers' exit would have checked
#endif
    runtime.end_now();
}
