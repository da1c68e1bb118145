#include "platform/posix/qt_module.h"

#include "platform/posix/private_module.h"
#include "runtime/trace.h"

namespace tunnix::posix {

namespace {

const QtModule* find_and_load() {
    auto entry = reinterpret_cast<TunnixQtModuleEntry>(private_module_entry("tunnix-qt.so", "tunnix_qt_module"));
    const QtModule* module = entry ? entry(kQtModuleVersion) : nullptr;
    if (entry && !module) trace("window: tunnix-qt.so is not this program's Qt module");
    return module;
}

}  // namespace

const QtModule* load_qt_module() {
    static const QtModule* const module = find_and_load();
    return module;
}

}  // namespace tunnix::posix
