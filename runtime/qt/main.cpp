// tunnix: the screen saver as a native Linux program.
//   tunnix /s        run the saver
//   tunnix /c[:N]    show the setup dialog
// Anything else, and any second copy, ends at once.

#include "app/start.h"
#include "runtime/qt/qt_runtime.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
    // The Qt application is made only when a window is about to be shown, so the
    // single-instance test and the modes that show nothing never touch the display.
    tunnix::qt::QtRuntime runtime(argc, argv);
    tunnix::Settings settings;
    tunnix::start(runtime, settings);
    return 0;
}
