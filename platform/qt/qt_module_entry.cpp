// The Qt layer's one entry, when it is built as the module tunnix-qt.so (qt_module.h): the
// setup dialog for a program running on a native layer, and the whole program where none
// serves the session.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <memory>

#include "app/start.h"
#include "platform/posix/qt_module.h"
#include "platform/posix/trace_stderr.h"
#include "platform/qt/qt_runtime.h"
#include "settings/settings.h"

namespace tunnix::qt {
namespace {

void show_modal(Form& form, int argc, char** argv) {
    // The module holds its own copy of the trace.
    posix::trace_to_stderr_if_asked();
    trace_qt_messages();
    // Kept to the end: the program ends without tearing the toolkit down.
    static QtRuntime* const runtime = new QtRuntime(argc, argv);
    runtime->show_modal(form);
}

[[noreturn]] void run_program(int argc, char** argv) {
    posix::trace_to_stderr_if_asked();
    trace_qt_messages();
    // The Qt application is made only when a window is about to be shown, so the
    // single-instance test and the modes that show nothing never touch the display.
    QtRuntimeOptions options;
    options.no_native_layer = true;
    QtRuntime runtime(argc, argv, options);
    Settings settings;
    start(runtime, settings);
    // Done once the start procedure returns: the window is gone, the music closed, the settings
    // written. The toolkit's teardown is skipped, as ExitSaver skips it: it costs tens of
    // milliseconds (Qt reads the whole font configuration only to free it), and a music worker
    // left behind by a hung audio server must not meet the libraries' exit-time destructors.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // what the sanitizers' exit would have checked
#endif
    runtime.end_now();
}

constexpr posix::QtModule kModule{posix::kQtModuleVersion, show_modal, run_program};

}  // namespace
}  // namespace tunnix::qt

extern "C" __attribute__((visibility("default"))) const tunnix::posix::QtModule* tunnix_qt_module(int version) {
    return version == tunnix::posix::kQtModuleVersion ? &tunnix::qt::kModule : nullptr;
}
