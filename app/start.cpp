/*
 * Picks the run that the command line asks for. That is either a module run drawing into a named
 * window, or the usual path that loads the settings and shows the setup dialog or the saver
 * modally. Module starts are checked first and skip the one-copy rule.
 */
#include "app/start.h"

#include <optional>
#include <string>
#include <vector>

#include "app/module_form.h"
#include "app/module_options.h"
#include "pointer/pointer.h"
#include "runtime/runtime.h"
#include "saver/tunnix_form.h"
#include "settings/settings.h"
#include "setup/setup_form.h"

namespace tunnix {

namespace {

std::optional<ModuleStart> module_start_asked(Runtime& rt) {
    // Where modules are not hosted, "--root" and similar switches reach start_mode, which looks
    // only for "/c" and "/s".
    if (!rt.hosts_modules()) return std::nullopt;
    const std::vector<std::string> words = rt.argument_words();
    const std::optional<std::string> window = rt.module_window_variable();
    // window lives until the parse returns, so the pointer from c_str stays valid throughout it.
    return parse_module_start(words, window ? window->c_str() : nullptr);
}

void run_module(Runtime& rt, Settings& settings, const ModuleStart& module) {
    // A missing or bad window id: nothing to draw on.
    if (module.target.kind == ModuleTarget::Kind::Unusable) rt.end_now();
    load_module_settings(rt, settings, module.overrides);
    ModuleForm form(rt, settings);
    ForeignWindow target;
    if (module.target.kind == ModuleTarget::Kind::ScreenRoot)
        target.screen_root = true;
    else
        target.id = module.target.id;
    rt.show_in_window(form, target);
}

}  // namespace

void start(Runtime& rt, Settings& settings) {
    if (const std::optional<ModuleStart> module = module_start_asked(rt)) {
        run_module(rt, settings, *module);
        return;
    }

    // The copy check comes before the settings load, so a second copy ends without having read
    // anything.
    if (rt.another_copy_running()) rt.end_now();

    load_settings(rt, settings);
    settings.WinDir = GetWinDir(rt);

    switch (start_mode(rt.argument_text())) {
        case StartMode::Setup: {
            SetUpForm form(rt, settings);
            rt.show_modal(form);
            return;
        }
        case StartMode::Saver: {
            TunnixForm form(rt, settings);
            rt.show_modal(form);
            return;
        }
        case StartMode::None:
            break;
    }
    // StartMode::None ends here through ExitSaver, which does not return.
    ExitSaver(rt);
}

StartMode start_mode(std::string_view argument_text) {
    // Case-sensitive, anywhere in the whole text: "/c" wins over "/s" in any order.
    if (argument_text.find("/c") != std::string_view::npos) return StartMode::Setup;
    if (argument_text.find("/s") != std::string_view::npos) return StartMode::Saver;
    // Text such as "/S" or "-s" gives None, because both the case and the slash must match.
    return StartMode::None;
}

}  // namespace tunnix
