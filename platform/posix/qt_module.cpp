/*
 * Loads tunnix-qt.so through private_module_entry and asks its entry for the table of
 * kQtModuleVersion. load_qt_module keeps the result, failure reason included, in a function-local
 * static.
 */
#include "platform/posix/qt_module.h"

#include <unistd.h>

#include "platform/posix/private_module.h"
#include "platform/posix/trace_stderr.h"
#include "runtime/trace.h"

namespace tunnix::posix {

namespace {

struct Loaded {
    const QtModule* module = nullptr;
    std::string why;
};

Loaded find_and_load() {
    Loaded loaded;
    auto entry = reinterpret_cast<TunnixQtModuleEntry>(private_module_entry("tunnix-qt.so", "tunnix_qt_module", loaded.why));
    loaded.module = entry ? entry(kQtModuleVersion) : nullptr;
    // The entry returning nullptr means a build for another table version, reported apart from a
    // missing module.
    if (entry && !loaded.module) {
        loaded.why = "tunnix-qt.so is not this program's Qt module";
        trace("window: " + loaded.why);
    }
    return loaded;
}

}  // namespace

const QtModule* load_qt_module(std::string* why) {
    // The load runs once and thread-safely; a failure is remembered, not retried.
    static const Loaded loaded = find_and_load();
    if (why) *why = loaded.why;
    return loaded.module;
}

void show_setup_dialog(Form& form, int argc, char** argv) {
    std::string why;
    const QtModule* qt = load_qt_module(&why);
    // setup_dialog_failed never returns, so qt is not null below.
    if (!qt) setup_dialog_failed(why);
    qt->show_modal(form, argc, argv);
}

void setup_dialog_failed(const std::string& why) {
    tell_user("cannot show the setup dialog: " + why);
    ::_exit(1);
}

}  // namespace tunnix::posix
