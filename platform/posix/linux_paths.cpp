/*
 * Works out, for Linux, where the program's folders are, what a backslash path means, where a
 * package installed the program and what its command-line text is. The functions are independent.
 * windows_directory falls back on home_directory, which reads HOME first and asks the user
 * database only when HOME is not absolute.
 */
#include "platform/posix/linux_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tunnix::posix {
namespace {

// An unset, empty or relative variable gives nullptr, so the caller falls through to its next
// source.
const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::filesystem::path home_directory() {
    if (const char* home = absolute_env("HOME")) return home;
    // sysconf gives -1 when the system names no size; 16384 bytes is then the starting buffer.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: the buffer doubles (16384, 32768, ...) up to 1 MiB.
        // Past that, or on any other error, the loop ends in "/".
        if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An entry whose home folder is missing or relative counts as no home at all.
        if (rc == 0 && found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
        return "/";
    }
}

std::filesystem::path windows_directory() {
    if (const char* config = absolute_env("XDG_CONFIG_HOME")) return std::filesystem::path(config) / "tunnix";
    return home_directory() / ".config" / "tunnix";
}

std::string windows_directory_text() { return windows_directory().string(); }

std::filesystem::path native_path(std::string_view windows_path) {
    std::string path(windows_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::filesystem::path installed_prefix(const std::filesystem::path& program) {
    if (!program.is_absolute()) return {};
    const std::filesystem::path dir = program.parent_path();
    if (dir.filename() == "bin") return dir.parent_path();
    if (dir.filename() == "xscreensaver" && dir.parent_path().filename() == "libexec")
        return dir.parent_path().parent_path();
    return {};
}

std::string argument_text(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace tunnix::posix
