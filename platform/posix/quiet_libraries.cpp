/*
 * Sets up, once per process, FluidSynth log handlers that drop every level except panic and error.
 * Those two go to the trace and raise a per-thread count. When ALSA is already loaded, it also
 * installs an empty ALSA error handler.
 */
#include "platform/posix/quiet_libraries.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <mutex>
#include <string>

#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// thread_local, so that each thread counts only errors raised during its own FluidSynth calls.
thread_local int fluid_errors = 0;

void no_fluid_log(int, const char*, void*) {}

void fluid_error_to_trace(int, const char* message, void*) {
    ++fluid_errors;
    // FluidSynth calls this from C: nothing may escape.
    try {
        trace(std::string("music: FluidSynth: ") + (message ? message : ""));
    } catch (...) {
    }
}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void no_alsa_log(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// ALSA is reached through the symbol table because it is FluidSynth's dependency, not ours.
void silence_sound_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = 0; level < LAST_LOG_LEVEL; ++level) {
            const bool error = level == FLUID_PANIC || level == FLUID_ERR;
            fluid_set_log_function(level, error ? fluid_error_to_trace : no_fluid_log, nullptr);
        }
        using SetHandler = int (*)(AlsaErrorHandler);
        // RTLD_DEFAULT finds the symbol only when ALSA is already in the process; otherwise ALSA
        // is left alone.
        if (void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
            reinterpret_cast<SetHandler>(symbol)(no_alsa_log);
        }
    });
}

int fluid_errors_on_this_thread() { return fluid_errors; }

}  // namespace tunnix::posix
