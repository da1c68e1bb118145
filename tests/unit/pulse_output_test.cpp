// The PulseAudio output when it cannot play: whichever step fails, it gives up, says why in the
// trace and leaves nothing behind that could crash. (FluidSynth's own PulseAudio driver freed
// its buffers twice when its thread could not be made.) Each case runs in a process of its own:
// one squeezed for address space, one with PULSE_SERVER naming nothing.

#include "platform/posix/pulse_output.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/posix/quiet_libraries.h"
#include "runtime/trace.h"

namespace tunnix {
namespace {

using posix::PulseOutput;

void trace_to_stderr() {
    set_trace_sink([](std::string_view line) {
        const std::string text = std::string(line) + "\n";
        (void)::write(STDERR_FILENO, text.data(), text.size());
    });
}

// The address space the process has mapped now, in bytes.
uint64_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Starts the output on a synthesizer of its own and exits 0 when it gave up, 1 when it started.
[[noreturn]] void start_and_exit(void (*before)()) {
    trace_to_stderr();
    posix::silence_sound_libraries();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) std::_Exit(2);
    before();
    const bool started = PulseOutput::start(synth, 1024, 44100) != nullptr;
    std::_Exit(started ? 1 : 0);
}

TEST(PulseOutputDeathTest, GivesUpWhenItCannotMakeItsThread) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own allocations fail first under an address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_and_exit([] {
                    // Room for a few small allocations, none for a thread's stack.
                    rlimit limit{};
                    ::getrlimit(RLIMIT_AS, &limit);
                    limit.rlim_cur = address_space_in_use() + (1u << 20);
                    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
                }),
                ::testing::ExitedWithCode(0), "music: PulseAudio output not started: ");
}

TEST(PulseOutputDeathTest, GivesUpWhenNoServerAnswers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_and_exit([] { ::setenv("PULSE_SERVER", "unix:/nonexistent/tunnix-no-server", 1); }),
                ::testing::ExitedWithCode(0), "music: PulseAudio: ");
}

}  // namespace
}  // namespace tunnix
