/*
 * Carries out the add-to-XScreenSaver command. run_xscreensaver_command builds the places and
 * prints the result. add_to_xscreensaver checks this program's path, resolves any symlink at the
 * user file, reads the old text, asks the list rules for an edited text and writes it with
 * replace_file. When the user's file has no list of its own, the system's app-defaults list is
 * read through system_list and passed in as the defaults. Each outcome ends as a CommandResult
 * whose status picks stdout or stderr.
 */
#include "platform/posix/xscreensaver_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/posix/linux_paths.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/trusted_links.h"
#include "platform/posix/unique_fd.h"

namespace tunnix::posix {
namespace {

namespace fs = std::filesystem;
using xscreensaver::ListEdit;

// Far beyond any list of modules; a file of gigabytes is refused rather than read.
constexpr size_t kMaxFileBytes = size_t{16} << 20;

// text holds only what was read before an error; st is filled once fstat succeeds and is later
// passed to replace_file for the old file's permission bits.
struct FileText {
    int error = 0;  // 0, ENOENT for a missing file, another errno, or EFBIG / EINVAL (not a regular file)
    std::string text;
    struct stat st {};
};

// O_NONBLOCK, so that a FIFO in the file's place cannot hang us.
FileText read_text(const fs::path& file, int extra_flags) {
    FileText out;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags));
    if (fd.get() < 0 || ::fstat(fd.get(), &out.st) != 0) {
        out.error = errno;
        return out;
    }
    // A directory or device opened here is refused with EINVAL, which why turns into "not a
    // regular file".
    if (!S_ISREG(out.st.st_mode)) {
        out.error = EINVAL;
        return out;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = errno;
            return out;
        }
        if (n == 0) return out;
        out.text.append(chunk, static_cast<size_t>(n));
        // The check follows each append, so reading stops once the text passes 16 MB, having read
        // at most one 64 KB chunk beyond it.
        if (out.text.size() > kMaxFileBytes) {
            out.error = EFBIG;
            return out;
        }
    }
}

std::string why(int error) {
    if (error == EINVAL) return "not a regular file";
    // kMaxFileBytes >> 20 turns the byte limit into megabytes: 16 << 20 >> 20 gives 16.
    if (error == EFBIG) return "larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
    return std::strerror(error);
}

// The system's list, from a file only root (or the user) can have written.
std::optional<std::vector<std::string>> system_list(const fs::path& file, std::string& trouble) {
    const FileText read = read_text(file, 0);
    if (read.error != 0) {
        trouble = file.string() + ": " + why(read.error);
        return std::nullopt;
    }
    // The file must be owned by root or the effective user and carry no group or other write bit;
    // unlike only_ours_to_change, the sticky bit is not looked at.
    if ((read.st.st_uid != 0 && read.st.st_uid != ::geteuid()) || (read.st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        trouble = file.string() + ": another user's, or writable by others; not read";
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> list = xscreensaver::default_programs(read.text);
    // An empty optional from default_programs means the file lacks the resource line; trouble
    // carries that into the NoDefaults message.
    if (!list) trouble = file.string() + " has no \"*programs:\"";
    return list;
}

std::string module_command(const XScreenSaverPlaces& places) {
    std::error_code ec;
    // equivalent compares the files themselves, so a link to the installed module counts too; on
    // any error, such as no installed module, it returns false and the full path is used.
    if (fs::equivalent(places.program, places.installed_module, ec)) return "tunnix --root";
    return places.program.string() + " --root";
}

CommandResult failed(const fs::path& file, const std::string& reason) {
    return {1, "tunnix: " + file.string() + " not changed: " + reason};
}

}  // namespace

XScreenSaverPlaces xscreensaver_places() {
    std::error_code ec;
    // ec is not checked: a failed read leaves program empty.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return {home_directory() / ".xscreensaver", "/etc/X11/app-defaults/XScreenSaver", program,
            "/usr/libexec/xscreensaver/tunnix"};
}

CommandResult add_to_xscreensaver(const XScreenSaverPlaces& places) {
    const fs::path& file = places.user_file;
    const std::string command = module_command(places);
    // Checked before anything is read or written, so a path the list cannot hold leaves the file
    // untouched.
    if (!xscreensaver::program_fits_in_list(places.program.string()))
        return failed(file, "this program's path (" + places.program.string() +
                                ") cannot stand in XScreenSaver's list as it is: move it to a folder whose "
                                "name has no blanks or special characters, or install the package");

    fs::path target = file;
    // target is handed to resolve_links, which can change it; the read and the write below use
    // target, while every message names file as the user knows it.
    switch (resolve_links(target)) {
        case Resolved::Target: break;
        case Resolved::Loop: return failed(file, "a symlink that loops or cannot be read");
        case Resolved::Untrusted:
            return failed(file, "the symlink " + target.string() +
                                    " is another user's, in a folder others may write to: not followed");
    }
    // O_NOFOLLOW makes the open fail with ELOOP if target is a symlink at this point, so a link
    // put in after the resolution above is not followed.
    const FileText old = read_text(target, O_NOFOLLOW);
    // ENOENT is no failure here: a missing file is made from scratch.
    if (old.error != 0 && old.error != ENOENT) return failed(file, why(old.error));
    const bool exists = old.error == 0;
    // access checks with the real user's rights, so an existing file that user cannot write is
    // refused before any edit.
    if (exists && ::access(target.c_str(), W_OK) != 0) return failed(file, std::strerror(errno));

    std::string trouble;
    std::optional<std::vector<std::string>> defaults;
    // The system list is read only when the user's text has no list of its own; trouble keeps the
    // reason it could not be read for the NoDefaults message.
    const bool has_list = exists && xscreensaver::user_programs(old.text).has_value();
    if (!has_list) defaults = system_list(places.system_defaults, trouble);
    const ListEdit edit = xscreensaver::add_program(
        exists ? std::optional<std::string_view>(old.text) : std::nullopt, command, defaults);

    switch (edit.outcome) {
        case ListEdit::Outcome::AlreadyThere:
            return {0, "Tunnix is already in XScreenSaver's list in " + file.string() + ": " + edit.found};
        case ListEdit::Outcome::NoDefaults:
            return failed(file, "it has no list of programs, and XScreenSaver's own cannot be read (" + trouble +
                                    "): is XScreenSaver installed?");
        case ListEdit::Outcome::Added:
        case ListEdit::Outcome::Enabled: break;
    }
    // A nonzero result is an errno, reported through strerror.
    if (const int error = replace_file(target, edit.text, exists ? &old.st : nullptr))
        return failed(file, std::strerror(error));
    if (edit.outcome == ListEdit::Outcome::Enabled)
        return {0, "Tunnix was in XScreenSaver's list in " + file.string() + " but disabled; it is enabled now: " +
                       edit.found};
    std::string said = "Tunnix is added to XScreenSaver's list in " + file.string();
    // has_list is false both for a file without a list and for no file at all; exists tells the
    // two apart in the message.
    if (!has_list) said += exists ? " (the system's list, with Tunnix last)" : " (made with the system's list, Tunnix last)";
    return {0, said + ": " + command + "\nPick it in xscreensaver-settings."};
}

int run_xscreensaver_command(xscreensaver::Command command) {
    CommandResult result;
    // A misused switch gives status 2 and touches no file.
    if (command == xscreensaver::Command::AddMisused)
        result = {2, "tunnix: " + std::string(xscreensaver::kAddSwitch) + " takes nothing else on its command line"};
    else
        result = add_to_xscreensaver(xscreensaver_places());
    // Status 0 goes to stdout, 1 and 2 to stderr; the flush puts the message out before the status
    // is returned.
    std::FILE* out = result.status == 0 ? stdout : stderr;
    std::fprintf(out, "%s\n", result.message.c_str());
    std::fflush(out);
    return result.status;
}

}  // namespace tunnix::posix
