#include "platform/xcb/layer.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/module_form.h"
#include "platform/posix/music_lock.h"
#include "platform/xcb/saver_window.h"
#include "platform/xcb/xcb_runtime.h"
#include "settings/settings.h"

namespace tunnix::xcb {

namespace {

// The session names the toolkit's platforms ("wayland;xcb") and X is not among them.
bool another_platform_asked() {
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    if (!asked || !*asked) return false;
    std::string_view list(asked);
    while (!list.empty()) {
        const size_t end = std::min(list.find(';'), list.size());
        const std::string_view name = list.substr(0, end);
        if (name.substr(0, name.find(':')) == "xcb") return false;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return true;
}

std::unique_ptr<XDisplay> connect_display() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    auto x = std::make_unique<XDisplay>();
    if (!x->connected()) return nullptr;
    return x;
}

// The daemon stops a module with SIGTERM and expects it gone at once. The process's end closes
// its sound stream, which stops the tune; the synthesizer's orderly close is skipped, as
// ExitSaver skips it. _exit is safe in a signal handler, whatever the loop is doing.
void end_on_signal(int) { ::_exit(0); }

void install_end_signals() {
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

std::unique_ptr<Runtime> open_layer(int argc, char** argv) {
    if (another_platform_asked()) return nullptr;
    std::unique_ptr<XDisplay> x = connect_display();
    if (!x) return nullptr;
    return std::make_unique<XcbRuntime>(std::move(x), argc, argv);
}

std::optional<ModuleStart> module_start_request(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return parse_module_start(arguments, std::getenv("XSCREENSAVER_WINDOW"));
}

void run_module(int argc, char** argv, const ModuleStart& start) {
    install_end_signals();
    if (start.target.kind == ModuleTarget::Kind::Unusable || another_platform_asked()) ::_exit(0);
    std::unique_ptr<XDisplay> x = connect_display();
    if (!x) ::_exit(0);
    xcb_connection_t* c = x->connection();
    const xcb_window_t owner = start.target.kind == ModuleTarget::Kind::Window ? xcb_window_t(start.target.id) : x->root();

    // Events first, then the size: a window destroyed in between is seen either way.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_change_window_attributes_checked(c, owner, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        ::_exit(0);
    }
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, owner), nullptr);
    if (!geometry) ::_exit(0);
    const int32_t width = geometry->width, height = geometry->height;
    std::free(geometry);

    XcbRuntime rt(std::move(x), argc, argv);
    rt.use_module_screen(owner, width, height);
    Settings settings;
    load_module_settings(rt, settings, start.overrides);
    MusicLock music_lock;
    const bool wants_music = settings.Music == 1;
    if (wants_music && !music_lock.try_take()) settings.Music = 0;  // another copy plays it
    ModuleForm form(rt, settings);

    SaverWindow window(rt, form, owner, {0, 0, width, height});
    if (wants_music && !music_lock.held())
        window.add_timer(250, [&] {
            if (music_lock.held() || !music_lock.try_take()) return;
            window.deliver([&] { form.on_music_turn(window, 1); });
        });
    rt.run_window(window);
    rt.end_now();
}

}  // namespace tunnix::xcb
