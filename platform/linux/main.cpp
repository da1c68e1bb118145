// tunnix: the screen saver as a native Linux program.
//   tunnix /s        run the saver
//   tunnix /c[:N]    show the setup dialog
//   tunnix --root | --window-id ID [--speed N] [--size N] [--music | --no-music]
//                    draw into an existing window, as an XScreenSaver module
//   tunnix --add-to-xscreensaver
//                    add the module to XScreenSaver's list in ~/.xscreensaver (no display needed)
// Anything else, and any second copy but a module's, ends at once.
//
// The program picks the window layer this session offers, then runs the one portable start on
// it. Each layer lives in its own folder and offers `open_layer(argc, argv)` (layer.h): its
// runtime, or nothing when the session does not serve it. In order:
// A start that asks for no window (no "/c" or "/s", and no module on X) takes none of them.
//   1. platform/wayland: a Wayland compositor (the layer shell, else full-screen xdg-shell
//      windows), unless the command line
//      is an XScreenSaver module's and an X server is named: a module draws into an X window
//      (X programs on XWayland in a Wayland session);
//   2. platform/xcb: an X server (native, no toolkit);
//   3. the Qt layer (platform/qt), a module loaded only now (posix/qt_module.h), which runs
//      the whole program itself, or ends quietly where nothing can show a window (but for the
//      setup dialog, which says why it cannot come). The native X layer takes every session
//      where Qt would pick its X platform (xcb), so Qt never shows the saver on X: the
//      XScreenSaver module is the X layer's, and the Qt layer has no module mode.
// The setup dialog is always Qt's: the native layers load the Qt module to show it.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/module_options.h"
#include "app/start.h"
#include "app/xscreensaver_list.h"
#include "platform/linux/no_window_runtime.h"
#include "platform/posix/linux_paths.h"
#include "platform/posix/qt_module.h"
#include "platform/posix/single_instance.h"
#include "platform/posix/trace_stderr.h"
#include "platform/posix/xscreensaver_setup.h"
#include "platform/xcb/layer.h"
#include "settings/settings.h"
#if defined(TUNNIX_HAVE_WAYLAND)
#include "platform/wayland/layer.h"
#endif

namespace {

// An XScreenSaver module's command line where an X server is named: its window is an X one.
bool module_on_x(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    return tunnix::parse_module_start(arguments, std::getenv("XSCREENSAVER_WINDOW")).has_value();
}

}  // namespace

int main(int argc, char** argv) {
    tunnix::posix::trace_to_stderr_if_asked();
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (const auto command = tunnix::xscreensaver::command_asked(words); command != tunnix::xscreensaver::Command::None)
        return tunnix::posix::run_xscreensaver_command(command);
    const bool module = module_on_x(argc, argv);
    // A start that shows nothing (a preview, no switch) joins no display: it ends at once
    // whatever the display would do.
    const tunnix::StartMode mode = tunnix::start_mode(tunnix::posix::argument_text(argc, argv));
    std::unique_ptr<tunnix::Runtime> runtime;
    if (!module && mode == tunnix::StartMode::None) runtime = std::make_unique<tunnix::linux_main::NoWindowRuntime>(argc, argv);
#if defined(TUNNIX_HAVE_WAYLAND)
    if (!runtime && !module) {
        tunnix::wayland::Refusal refusal = tunnix::wayland::Refusal::None;
        runtime = tunnix::wayland::open_layer(argc, argv, &refusal);
        // A compositor that does not answer shows no saver; the dialog may still find an X
        // server (the Wayland layer keeps the toolkit away from the compositor).
        if (refusal == tunnix::wayland::Refusal::Silent && mode == tunnix::StartMode::Saver) ::_exit(0);
    }
#endif
    if (!runtime) runtime = tunnix::xcb::open_layer(argc, argv);
    if (!runtime) {
        std::string why;
        if (const tunnix::posix::QtModule* qt = tunnix::posix::load_qt_module(&why)) qt->run_program(argc, argv);
        // Nothing here can show a window: a dialog asked for says so; anything else ends quietly.
        if (mode == tunnix::StartMode::Setup && !tunnix::posix::another_copy_running())
            tunnix::posix::setup_dialog_failed(why);
        ::_exit(0);
    }

    tunnix::Settings settings;
    tunnix::start(*runtime, settings);
    // Done once the start procedure returns: the window is gone, the music closed, the settings
    // written. No teardown: a music worker left behind by a hung audio server must not meet
    // the libraries' exit-time destructors.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();  // what the sanitizers' exit would have checked
#endif
    runtime->end_now();
}
