/*
 * Finds and loads the MIDI tune. choose_tune_file picks between the user's file and the packaged
 * copy, and packaged_tune_folder finds the packaged folder from the executable's path.
 * read_tune_file then reads the chosen file whole and hands the bytes to read_midi_tune. Every
 * refusal goes through refuse, which traces the reason and yields no tune.
 */
#include "platform/posix/tune_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/posix/linux_paths.h"
#include "platform/posix/unique_fd.h"
#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

std::optional<MidiTune> refuse(const std::string& path, std::string_view why) {
    trace("music: tune " + path + " not played: " + std::string(why));
    return std::nullopt;
}

}  // namespace

std::optional<MidiTune> read_tune_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return refuse(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return refuse(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(path, "not a regular file");
    // The size is checked before the buffer is allocated, so an oversized file costs no memory; a
    // negative st_size would turn huge when cast and is refused first.
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxMidiFileBytes) {
        return refuse(path, "larger than a tune may be");
    }
    // The buffer is sized from fstat and the loop reads exactly that many bytes; anything appended
    // later is not read.
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is retried without losing the bytes already in the
        // buffer.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(path, std::strerror(errno));
        // End of file before the size fstat gave means the file was cut meanwhile; a partial tune
        // is never parsed.
        if (n == 0) return refuse(path, "the file shrank while it was read");
        got += static_cast<size_t>(n);
    }
    std::optional<MidiTune> tune = read_midi_tune(bytes);
    if (!tune) return refuse(path, "the MIDI reader refused it");
    return tune;
}

std::string packaged_tune_folder(const std::string& program) {
    const std::filesystem::path prefix = installed_prefix(program);
    return prefix.empty() ? std::string() : (prefix / "share" / "tunnix").string();
}

std::string packaged_tune_folder() {
    std::error_code ec;
    // read_symlink on /proc/self/exe gives the running executable's path; on error no folder is
    // returned, so no packaged copy is used.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : packaged_tune_folder(exe.string());
}

std::string choose_tune_file(const std::string& asked, const std::string& packaged_folder) {
    struct stat st {};
    // Anything in the user's place wins, even a file that then proves unplayable: the user
    // put it there. Only "nothing there" falls back.
    if (::stat(asked.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return asked;
    if (packaged_folder.empty()) return asked;
    const std::filesystem::path name = std::filesystem::path(asked).filename();
    // filename is empty for a path ending in a slash, such as "tunes/", which has no name to look
    // up in the packaged folder.
    if (name.empty()) return asked;
    const std::string packaged = (std::filesystem::path(packaged_folder) / name).string();
    return ::stat(packaged.c_str(), &st) == 0 ? packaged : asked;
}

}  // namespace tunnix::posix
