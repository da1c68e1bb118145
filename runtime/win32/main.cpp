// The program's entry on Windows: the runtime, then the start procedure.
#include <windows.h>

#include "app/start.h"
#include "runtime/win32/win_runtime.h"
#include "settings/settings.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    static tunnix::Settings settings;  // one record for the process's life
    tunnix::win32::WinRuntime runtime(instance);
    tunnix::start(runtime, settings);
    return 0;
}
