/*
 * Lets FluidSynth read a SoundFont through file callbacks that stop once a cancel flag is set.
 * cancellable_soundfont_name writes the flag's address in hexadecimal between the prefix and the
 * path. sf_open parses that name back into the flag and opens the file only when it is a regular
 * file. It pairs the FILE with the flag in a SoundFontFile, which sf_read, sf_seek and sf_tell use
 * and sf_close frees. add_cancellable_soundfont_loader puts all five callbacks on a default
 * loader.
 */
#include "platform/posix/cancellable_soundfont.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// "<prefix><hex address of the cancel flag>:<path>"
constexpr std::string_view kCancellablePrefix = "tunnix-cancellable-sf:";
// Reads are split into pieces of this size, so that a cancel takes effect within one piece.
constexpr fluid_long_long_t kReadPiece = 1 << 20;

// The handle FluidSynth hands back to every later callback: the FILE is owned by it and closed in
// sf_close, while the flag belongs to the caller of cancellable_soundfont_name.
struct SoundFontFile {
    std::FILE* file;
    const std::atomic<bool>* cancel;
};

void* sf_open(const char* name) {
    const std::string_view n(name);
    // Any other name is refused with null, leaving it to the synth's other loaders.
    if (!n.starts_with(kCancellablePrefix)) return nullptr;
    const char* first = n.data() + kCancellablePrefix.size();
    const char* last = n.data() + n.size();
    uintptr_t address = 0;
    const auto [ptr, ec] = std::from_chars(first, last, address, 16);
    // For "tunnix-cancellable-sf:7ffd1234:/x.sf2", the address is 0x7ffd1234 and ptr rests on the
    // ':', so the path starts at ptr + 1; a name without digits, without the ':' or with address 0
    // is refused.
    if (ec != std::errc() || ptr == last || *ptr != ':' || address == 0) return nullptr;
    const auto* cancel = reinterpret_cast<const std::atomic<bool>*>(address);
    // A load cancelled before its open fails at once, without touching the file.
    if (cancel->load()) return nullptr;
    // Without blocking, and only a regular file: a FIFO in the SoundFont's place would hold the
    // open (and then every read) until some writer came, out of the cancel flag's reach.
    const int fd = ::open(ptr + 1, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::FILE* f = nullptr;
    // A failed fstat is treated like a file that is not regular.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        f = ::fdopen(fd, "rb");
    } else {
        // FluidSynth calls this from C: nothing may escape.
        try {
            trace("music: SoundFont " + std::string(ptr + 1) + " not read: not a regular file");
        } catch (...) {
        }
    }
    // Here f is null either because the file is not regular or because fdopen failed; no FILE owns
    // fd, so it is closed by hand.
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    // nothrow, since nothing may escape into C: when the allocation fails, the file is closed and
    // the open fails.
    auto* handle = new (std::nothrow) SoundFontFile{f, cancel};
    if (!handle) std::fclose(f);
    return handle;
}

int sf_read(void* buf, fluid_long_long_t count, void* handle) {
    auto* h = static_cast<SoundFontFile*>(handle);
    auto* p = static_cast<char*>(buf);
    // For a count of 2.5 MiB, the pieces are 1 MiB, 1 MiB and 0.5 MiB, with the flag checked
    // before each one; a short read, as at the end of the file, fails the whole read.
    while (count > 0) {
        if (h->cancel->load(std::memory_order_relaxed)) return FLUID_FAILED;
        const size_t piece = static_cast<size_t>(std::min(count, kReadPiece));
        if (std::fread(p, 1, piece, h->file) != piece) return FLUID_FAILED;
        p += piece;
        count -= static_cast<fluid_long_long_t>(piece);
    }
    return FLUID_OK;
}

int sf_seek(void* handle, fluid_long_long_t offset, int origin) {
    auto* h = static_cast<SoundFontFile*>(handle);
    // origin is handed to fseeko unchanged.
    return ::fseeko(h->file, static_cast<off_t>(offset), origin) == 0 ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t sf_tell(void* handle) {
    // ftello's -1 on failure is passed on as it is.
    return static_cast<fluid_long_long_t>(::ftello(static_cast<SoundFontFile*>(handle)->file));
}

int sf_close(void* handle) {
    auto* h = static_cast<SoundFontFile*>(handle);
    // The handle is freed even when fclose fails.
    const int r = std::fclose(h->file);
    delete h;
    return r == 0 ? FLUID_OK : FLUID_FAILED;
}

}  // namespace

bool add_cancellable_soundfont_loader(fluid_settings_t* settings, fluid_synth_t* synth) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (!loader) return false;
    fluid_sfloader_set_callbacks(loader, sf_open, sf_read, sf_seek, sf_tell, sf_close);
    fluid_synth_add_sfloader(synth, loader);
    return true;
}

std::string cancellable_soundfont_name(const std::atomic<bool>& cancel, const std::string& path) {
    char hex[2 * sizeof(uintptr_t)];
    // 2 * sizeof(uintptr_t) hexadecimal digits hold any address, for example 16 on a 64-bit word;
    // to_chars writes no terminator, so end marks the length.
    const auto end = std::to_chars(hex, hex + sizeof hex, reinterpret_cast<uintptr_t>(&cancel), 16).ptr;
    return std::string(kCancellablePrefix) + std::string(hex, end) + ":" + path;
}

}  // namespace tunnix::posix
