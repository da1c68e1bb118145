#include "platform/posix/private_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/trace.h"

namespace tunnix::posix {

namespace {

namespace fs = std::filesystem;

void* load(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return nullptr;
    // RTLD_LOCAL: the module's copies of our code stay its own; RTLD_NOW: a missing library
    // shows here, not in the middle of a window.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        trace("module: cannot load " + file.string() + ": " + (why ? why : "?"));
    }
    return handle;
}

void* find_and_load(const char* file_name) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path folder = program.parent_path();
        if (void* m = load(folder / file_name)) return m;
        if (void* m = load(folder / TUNNIX_PRIVATE_MODULE_RELATIVE / file_name)) return m;
    }
    if (void* m = load(fs::path(TUNNIX_PRIVATE_MODULE_DIR) / file_name)) return m;
    trace(std::string("module: no ") + file_name + " found");
    return nullptr;
}

}  // namespace

void* private_module_entry(const char* file_name, const char* entry) {
    void* handle = find_and_load(file_name);
    if (!handle) return nullptr;
    void* found = ::dlsym(handle, entry);
    if (!found) trace(std::string("module: ") + file_name + " has no " + entry);
    return found;
}

}  // namespace tunnix::posix
