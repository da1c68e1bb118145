#include "platform/posix/pulse_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <exception>
#include <string>

#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// For the output's thread and for failures: nothing may escape.
void trace_quietly(const std::string& what, const char* why) noexcept {
    try {
        trace(what + why);
    } catch (...) {
    }
}

}  // namespace

std::unique_ptr<PulseOutput> PulseOutput::start(fluid_synth_t* synth, int period_frames, int sample_rate) {
    std::unique_ptr<PulseOutput> output;
    try {
        output.reset(new PulseOutput(synth, period_frames));
        // The thread first: a process with no room for one has then nothing to undo. It waits
        // for the stream.
        output->thread_ = std::thread(&PulseOutput::run, output.get());
    } catch (const std::exception& e) {
        trace_quietly("music: PulseAudio output not started: ", e.what());
        return nullptr;
    }
    // Connected from here rather than from the thread, whose first allocations would give it an
    // allocator arena (64 MB of address space) of its own.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(sample_rate), 2};
    // The server asks for one period at a time: a write waits at most that long, so that a stop
    // takes effect as soon.
    const pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(output->period_bytes()),
                              static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "Tunnix", PA_STREAM_PLAYBACK, nullptr, "music", &spec, nullptr, &attr, &error);
    {
        std::lock_guard lock(output->mutex_);
        output->stream_ = stream;
        output->state_ = stream ? State::Playing : State::Failed;
    }
    output->connected_.notify_all();
    if (!stream) {
        trace_quietly("music: PulseAudio: ", pa_strerror(error));
        return nullptr;
    }
    return output;
}

PulseOutput::PulseOutput(fluid_synth_t* synth, int period_frames)
    : synth_(synth), buffer_(static_cast<size_t>(period_frames) * 2) {}

PulseOutput::~PulseOutput() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
}

void PulseOutput::run() {
    pa_simple* stream = nullptr;
    {
        std::unique_lock lock(mutex_);
        connected_.wait(lock, [&] { return state_ != State::Connecting; });
        if (state_ == State::Failed) return;
        stream = stream_;
    }
    const int frames = static_cast<int>(buffer_.size() / 2);
    int error = 0;
    while (!stop_.load()) {
        fluid_synth_write_float(synth_, frames, buffer_.data(), 0, 2, buffer_.data(), 1, 2);
        if (pa_simple_write(stream, buffer_.data(), period_bytes(), &error) < 0) {
            trace_quietly("music: PulseAudio: ", pa_strerror(error));
            return;
        }
    }
}

}  // namespace tunnix::posix
