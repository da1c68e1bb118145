#pragma once
// The synthesizer's sound to a PulseAudio server (or PipeWire's, which speaks its protocol): a
// stream and a thread of our own that renders with fluid_synth_write_float and writes what it
// rendered. It stands in for FluidSynth's own PulseAudio driver, which (in 2.3.1) frees its
// buffers twice when its thread cannot be made: under a memory limit that crashed the saver.
// This one gives up cleanly at any step.
//
// The server is the one libpulse finds (PULSE_SERVER, the user's runtime folder). Connecting,
// writing and disconnecting wait for the server: a server that stops answering holds the
// caller there, so only a thread that may be left behind should own one.

#include <fluidsynth.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct pa_simple pa_simple;

namespace tunnix::posix {

class PulseOutput {
public:
    // Makes the output's thread, connects and starts playing synth, period_frames at a time.
    // nullptr when any step fails (no thread, no memory, no server), with the reason traced.
    static std::unique_ptr<PulseOutput> start(fluid_synth_t* synth, int period_frames, int sample_rate);
    // Stops the thread once the write under way is done, and disconnects.
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

private:
    enum class State { Connecting, Playing, Failed };

    PulseOutput(fluid_synth_t* synth, int period_frames);
    void run();
    size_t period_bytes() const { return buffer_.size() * sizeof(float); }

    fluid_synth_t* const synth_;
    std::vector<float> buffer_;  // one period, interleaved stereo; the thread's
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable connected_;
    State state_ = State::Connecting;  // guarded by mutex_
    pa_simple* stream_ = nullptr;      // set with state_
    std::thread thread_;
};

}  // namespace tunnix::posix
