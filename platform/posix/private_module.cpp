/*
 * Finds one of the program's private modules and loads it, or says why it would not.
 * private_module_entry asks find_and_load, which walks the folders of private_module_folders in
 * order and tries each with load. The file is opened once, without following links, and that same
 * descriptor is stat'ed, checked as ELF and handed to dlopen by its /proc/self/fd name. A folder
 * without the file lets the search pass on quietly; a refusal is traced and the search still goes
 * on, so a later folder can load.
 */
#include "platform/posix/private_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/posix/elf_check.h"
#include "platform/posix/linux_paths.h"
#include "platform/posix/trusted_path.h"
#include "platform/posix/unique_fd.h"
#include "runtime/trace.h"

namespace tunnix::posix {

namespace {

namespace fs = std::filesystem;

// Absent lets the search go on in silence; Refused is traced and kept as the reason, and the
// search goes on as well.
enum class Found { Loaded, Absent, Refused };

// The module in `folder`, checked and loaded through the one descriptor that was checked.
Found load(const fs::path& folder, const char* file_name, void*& handle, std::string& why) {
    const fs::path file = folder / file_name;
    std::error_code error;
    // A missing folder, or one whose state cannot be read, counts as Absent, not as a refusal.
    if (!fs::is_directory(folder, error)) return Found::Absent;
    if (std::string untrusted = untrusted_folder_reason(folder, ::geteuid()); !untrusted.empty()) {
        why = file.string() + " not loaded: " + untrusted;
        return Found::Refused;
    }
    // O_NOFOLLOW makes a symlink fail with ELOOP, reported as "a symlink"; O_NONBLOCK keeps a FIFO
    // put in the file's place from blocking the open.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) return Found::Absent;
        why = file.string() + " not loaded: " + (errno == ELOOP ? "a symlink" : std::strerror(errno));
        return Found::Refused;
    }
    struct stat st;
    std::string refused;
    if (::fstat(fd.get(), &st) != 0)
        refused = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    else if (!only_ours_to_change(st, ::geteuid()))
        refused = st.st_uid != ::geteuid() && st.st_uid != 0 ? "another user's file" : "a file others may write to";
    else
        refused = elf_unloadable_reason(fd.get(), uint64_t(st.st_size));
    if (!refused.empty()) {
        why = file.string() + " not loaded: " + refused;
        return Found::Refused;
    }
    // RTLD_LOCAL: the module's copies of our code stay its own; RTLD_NOW: a missing library
    // shows here, not in the middle of a window.
    const std::string opened = "/proc/self/fd/" + std::to_string(fd.get());
    handle = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error_text = ::dlerror();
        why = file.string() + " cannot be loaded: " + (error_text ? error_text : "?");
        return Found::Refused;
    }
    return Found::Loaded;
}

void* find_and_load(const char* file_name, std::string& why) {
    std::error_code error;
    // An unreadable /proc/self/exe gives an empty program path, which skips the build-tree check.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const std::vector<fs::path> folders = private_module_folders(error ? fs::path() : program);
    std::string refusals;
    for (const fs::path& folder : folders) {
        void* handle = nullptr;
        std::string refused;
        switch (load(folder, file_name, handle, refused)) {
            case Found::Loaded: return handle;
            case Found::Absent: break;
            case Found::Refused:
                trace("module: " + refused);
                // Every refusal is traced, but only the first one becomes why.
                if (refusals.empty()) refusals = refused;
                break;
        }
    }
    if (!refusals.empty()) {
        why = refusals;
    } else {
        // When no folder had the file, why lists them all, for example "no tunnix-qt.so in /a /b".
        why = std::string("no ") + file_name + " in";
        for (const fs::path& folder : folders) why += " " + folder.string();
        trace("module: " + why);
    }
    return nullptr;
}

}  // namespace

std::vector<fs::path> private_module_folders(const fs::path& program) {
    std::error_code error;
    // CMakeCache.txt beside the program marks the build tree, and then only that folder is
    // searched.
    if (!program.empty() && fs::is_regular_file(program.parent_path() / "CMakeCache.txt", error))
        return {program.parent_path()};
    std::vector<fs::path> folders;
    const fs::path installed(TUNNIX_PRIVATE_MODULE_DIR);
    if (const fs::path prefix = installed_prefix(program); !prefix.empty()) {
        folders.push_back(prefix / TUNNIX_PRIVATE_MODULE_SUBDIR);
        // When the package prefix leads to the compiled-in folder itself, that folder is listed
        // only once.
        if (folders.back() == installed) return folders;
    }
    folders.push_back(installed);
    return folders;
}

void* private_module_entry(const char* file_name, const char* entry, std::string& why) {
    void* handle = find_and_load(file_name, why);
    if (!handle) return nullptr;
    void* found = ::dlsym(handle, entry);
    if (!found) {
        why = std::string(file_name) + " is not this program's module: it has no " + entry;
        trace("module: " + why);
    }
    return found;
}

}  // namespace tunnix::posix
