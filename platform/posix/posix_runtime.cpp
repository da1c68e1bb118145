/*
 * Carries out the Runtime duties shared by the Linux layers by passing each one to the path,
 * profile, lock and asset helpers. Settings files are named relative to the Windows directory. The
 * constructor turns argv into text and words once, and the accessors return copies. The pointer
 * counter and the music lock are the only state kept between calls.
 */
#include "platform/posix/posix_runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/posix/close_on_signal.h"
#include "platform/posix/embedded_assets.h"
#include "platform/posix/linux_paths.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/single_instance.h"

namespace tunnix::posix {

namespace {
// The file name's backslashes become separators under windows_directory; "control.ini" gives
// $XDG_CONFIG_HOME/tunnix/control.ini when that variable is absolute.
std::filesystem::path settings_file(std::string_view file) { return windows_directory() / native_path(file); }
}  // namespace

PosixRuntime::PosixRuntime(int argc, char** argv) : argument_text_(posix::argument_text(argc, argv)) {
    // A null entry becomes an empty word, so the word count follows argc. argument_text_ stops at
    // the first null instead.
    for (int i = 1; i < argc && argv; ++i) argument_words_.emplace_back(argv[i] ? argv[i] : "");
}

bool PosixRuntime::another_copy_running() { return posix::another_copy_running(); }

std::string PosixRuntime::argument_text() { return argument_text_; }

void PosixRuntime::end_now() { end_process(); }

int32_t PosixRuntime::show_cursor(int32_t show) {
    if (show != 0) {
        // Clamped at the int32 limits rather than wrapping. Example: from 0, two calls with 0 give
        // -2, and two calls with nonzero bring the count back to 0.
        if (cursor_count_ < INT32_MAX) ++cursor_count_;
    } else {
        if (cursor_count_ > INT32_MIN) --cursor_count_;
    }
    // Reported even when the clamp left the count unchanged.
    pointer_count_changed(cursor_count_);
    return cursor_count_;
}

int32_t PosixRuntime::get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                              std::string_view file) {
    return profile::read_int(settings_file(file), section, key, default_value);
}

bool PosixRuntime::write_private_profile_string(std::string_view section, std::string_view key,
                                                std::string_view value, std::string_view file) {
    return profile::write_string(settings_file(file), section, key, value);
}

ProfileFileState PosixRuntime::profile_file_state(std::string_view file) {
    const std::filesystem::path path = settings_file(file);
    // A missing file (ENOENT) leaves unreadable empty: it is simply not written yet.
    ProfileFileState state{path.string(), {}};
    // Non-blocking: a FIFO planted there must not hang the dialog.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) state.unreadable = std::strerror(errno);
        return state;
    }
    struct stat st {};
    // Any failure, a folder or a non-regular file each leave a reason; only a regular file leaves
    // it empty.
    if (::fstat(fd, &st) != 0)
        state.unreadable = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        state.unreadable = "it is a folder";
    else if (!S_ISREG(st.st_mode))
        state.unreadable = "it is not a regular file";
    ::close(fd);
    return state;
}

// Success returns the length without the NUL. A null buffer or zero size returns the length plus
// one. Example: a 20-character folder with size 21 copies all 20 and returns 20; with size 10 it
// copies 9 characters plus the NUL and returns 21.
uint32_t PosixRuntime::get_windows_directory(char* buffer, uint32_t size) {
    const std::string dir = windows_directory_text();
    const auto length = static_cast<uint32_t>(dir.size());
    if (!buffer || size == 0) return length + 1;
    if (length < size) {
        std::memcpy(buffer, dir.data(), length);
        buffer[length] = '\0';
        return length;
    }
    // Too small: as on Windows, the size needed (NUL included); the buffer holds what fits.
    std::memcpy(buffer, dir.data(), size - 1);
    buffer[size - 1] = '\0';
    return length + 1;
}

std::span<const uint8_t> PosixRuntime::frame_sheet_bytes() { return embedded_frame_sheet(); }

std::vector<std::string> PosixRuntime::argument_words() { return argument_words_; }

std::optional<std::string> PosixRuntime::module_window_variable() {
    const char* value = std::getenv("XSCREENSAVER_WINDOW");
    // A variable that is set but empty still gives a value (an empty string), unlike an unset one.
    if (!value) return std::nullopt;
    return std::string(value);
}

// Called again while refused, each call retries; once taken, the lock stays until music_lock_ is
// destroyed or the process ends.
bool PosixRuntime::take_music_turn() { return music_lock_.try_take(); }

}  // namespace tunnix::posix
