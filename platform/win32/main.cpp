// The program's entry on Windows: the runtime, then the start procedure.
#include <windows.h>

#include <string>
#include <string_view>

#include "app/start.h"
#include "runtime/trace.h"
#include "platform/win32/win_runtime.h"
#include "settings/settings.h"

namespace {
// Always on: without a debugger attached OutputDebugString costs next to nothing.
void debugger_sink(std::string_view line) {
    std::string text = "tunnix: ";
    text.append(line);
    text += '\n';
    OutputDebugStringA(text.c_str());
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    tunnix::set_trace_sink(&debugger_sink);
    static tunnix::Settings settings;  // one record for the process's life
    tunnix::win32::WinRuntime runtime(instance);
    tunnix::start(runtime, settings);
    return runtime.window_failed() ? 1 : 0;
}
