#include "app/start.h"

#include <string>

#include "pointer/pointer.h"
#include "runtime/runtime.h"
#include "saver/tunnix_form.h"
#include "settings/settings.h"
#include "setup/setup_form.h"

namespace tunnix {

void start(Runtime& rt, Settings& settings) {
    if (rt.another_copy_running()) rt.end_now();

    load_settings(rt, settings);
    settings.WinDir = GetWinDir(rt);

    // Case-sensitive, anywhere in the whole text: "/c" wins over "/s" in any order.
    if (rt.argument_text().find("/c") != std::string::npos) {
        SetUpForm form(rt, settings);
        rt.show_modal(form);
        return;
    }
    if (rt.argument_text().find("/s") != std::string::npos) {
        TunnixForm form(rt, settings);
        rt.show_modal(form);
        return;
    }
    ExitSaver(rt);
}

}  // namespace tunnix
