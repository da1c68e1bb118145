#include "runtime/linux/quiet_libraries.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <mutex>

namespace tunnix::posix {
namespace {

void no_fluid_log(int, const char*, void*) {}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void no_alsa_log(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// ALSA is reached through the symbol table because it is FluidSynth's dependency, not ours.
void silence_sound_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = 0; level < LAST_LOG_LEVEL; ++level) {
            fluid_set_log_function(level, no_fluid_log, nullptr);
        }
        using SetHandler = int (*)(AlsaErrorHandler);
        if (void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
            reinterpret_cast<SetHandler>(symbol)(no_alsa_log);
        }
    });
}

}  // namespace tunnix::posix
