#include "platform/posix/qt_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/trace.h"

namespace tunnix::posix {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "tunnix-qt.so";

const QtModule* load_from(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return nullptr;
    // RTLD_LOCAL: the module's copies of our code stay its own; RTLD_NOW: a missing library
    // shows here, not in the middle of a dialog.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        trace("window: cannot load " + file.string() + ": " + (why ? why : "?"));
        return nullptr;
    }
    auto entry = reinterpret_cast<TunnixQtModuleEntry>(::dlsym(handle, "tunnix_qt_module"));
    const QtModule* module = entry ? entry(kQtModuleVersion) : nullptr;
    if (!module) trace("window: " + file.string() + " is not this program's Qt module");
    return module;
}

const QtModule* find_and_load() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path folder = program.parent_path();
        if (const QtModule* m = load_from(folder / kModuleName)) return m;
        if (const QtModule* m = load_from(folder / TUNNIX_QT_MODULE_RELATIVE / kModuleName)) return m;
    }
    if (const QtModule* m = load_from(fs::path(TUNNIX_QT_MODULE_DIR) / kModuleName)) return m;
    trace("window: no Qt module to show this window with");
    return nullptr;
}

}  // namespace

const QtModule* load_qt_module() {
    static const QtModule* const module = find_and_load();
    return module;
}

}  // namespace tunnix::posix
