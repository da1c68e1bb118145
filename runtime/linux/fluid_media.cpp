#include "runtime/linux/fluid_media.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "music/midi_file.h"
#include "runtime/linux/cancellable_soundfont.h"
#include "runtime/linux/quiet_libraries.h"
#include "runtime/linux/soundfont_and_driver.h"
#include "runtime/linux/tune_file.h"
#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// Events are handed to the sequencer this far ahead of the sound, topped up this often.
constexpr uint32_t kAheadMs = 1500;
constexpr std::chrono::milliseconds kTopUpPeriod{250};
// The first events of a pass are placed this far after "now", so that none is late.
constexpr uint32_t kLeadMs = 20;

// What the sequencer's callback needs, on the audio thread: the tune, the synth and the way to
// report the end.
struct Playback {
    const MidiTune* tune;
    fluid_synth_t* synth;
    std::atomic<bool>* ended;
    std::condition_variable* wake;
};

void send_to_synth(fluid_synth_t* synth, const MidiTune::Event& e) {
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth, channel, e.data1); break;
        case 0x90:
            if (e.data2 == 0) {
                fluid_synth_noteoff(synth, channel, e.data1);
            } else {
                fluid_synth_noteon(synth, channel, e.data1, e.data2);
            }
            break;
        case 0xA0: fluid_synth_key_pressure(synth, channel, e.data1, e.data2); break;
        case 0xB0: fluid_synth_cc(synth, channel, e.data1, e.data2); break;
        case 0xC0: fluid_synth_program_change(synth, channel, e.data1); break;
        case 0xD0: fluid_synth_channel_pressure(synth, channel, e.data1); break;
        case 0xE0: fluid_synth_pitch_bend(synth, channel, e.data1 | (e.data2 << 7)); break;
        default: break;
    }
}

// The sequencer calls this on the audio thread at each scheduled time. The timer's data is
// 1 + the index of the first event at that time, or null for the tune's end. Events that share
// a time are sent in the file's order.
void on_sequencer_timer(unsigned int, fluid_event_t* event, fluid_sequencer_t*, void* data) {
    if (fluid_event_get_type(event) != FLUID_SEQ_TIMER) return;
    const auto* p = static_cast<const Playback*>(data);
    const auto mark = reinterpret_cast<uintptr_t>(fluid_event_get_data(event));
    if (mark == 0) {
        p->ended->store(true);
        p->wake->notify_one();
        return;
    }
    const auto& events = p->tune->events;
    const uint32_t ms = events[mark - 1].ms;
    for (size_t i = mark - 1; i < events.size() && events[i].ms == ms; ++i) {
        send_to_synth(p->synth, events[i]);
    }
}

// The FluidSynth objects of one open device, freed in the order that keeps them safe: the
// audio driver first, so that nothing renders while the rest goes; the sequencer before the
// synth it is bound to.
struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sequencer_t* sequencer = nullptr;
    fluid_seq_id_t client = -1;
    fluid_audio_driver_t* driver = nullptr;
    fluid_event_t* event = nullptr;

    Synth() = default;
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    ~Synth() {
        if (driver) delete_fluid_audio_driver(driver);
        if (sequencer) delete_fluid_sequencer(sequencer);
        if (event) delete_fluid_event(event);
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

// One pass through the tune: which events have been handed to the sequencer.
class Pass {
public:
    Pass(const MidiTune& tune, const std::vector<uint32_t>& starts, Synth& s)
        : tune_(tune), starts_(starts), s_(s), base_(fluid_sequencer_get_tick(s.sequencer) + kLeadMs) {}

    // Hands over every event due within kAheadMs, and the end when it is that near.
    void top_up() {
        const uint32_t now = fluid_sequencer_get_tick(s_.sequencer);
        auto due = [&](uint32_t ms) { return static_cast<int32_t>(base_ + ms - now) <= int32_t{kAheadMs}; };
        for (; next_ < starts_.size() && due(tune_.events[starts_[next_]].ms); ++next_) {
            send(base_ + tune_.events[starts_[next_]].ms, starts_[next_] + 1);
        }
        if (next_ == starts_.size() && !end_sent_ && due(tune_.end_ms)) {
            send(base_ + tune_.end_ms, 0);
            end_sent_ = true;
        }
    }

private:
    void send(uint32_t at, uintptr_t mark) {
        fluid_event_timer(s_.event, reinterpret_cast<void*>(mark));
        fluid_event_set_source(s_.event, -1);
        fluid_event_set_dest(s_.event, s_.client);
        fluid_sequencer_send_at(s_.sequencer, s_.event, at, 1);
    }

    const MidiTune& tune_;
    const std::vector<uint32_t>& starts_;
    Synth& s_;
    const uint32_t base_;
    size_t next_ = 0;
    bool end_sent_ = false;
};

}  // namespace

struct FluidMedia::Device {
    Device(MidiTune t, Options opts, std::function<void(int16_t)> post_fn)
        : tune(std::move(t)), options(std::move(opts)), post(std::move(post_fn)) {
        for (size_t i = 0; i < tune.events.size(); ++i) {
            if (i == 0 || tune.events[i].ms != tune.events[i - 1].ms) {
                starts.push_back(static_cast<uint32_t>(i));
            }
        }
    }

    // Set before the worker starts; only read afterwards.
    const MidiTune tune;
    std::vector<uint32_t> starts;  // index of the first event at each distinct time
    const Options options;
    const std::function<void(int16_t)> post;

    std::atomic<bool> cancel{false};  // read by the SoundFont reads
    std::atomic<bool> ended{false};   // set on the audio thread at the tune's end
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;            // guarded by mutex
    bool play_requested = false;  // guarded by mutex
    std::thread worker;

    void run();
    bool start(Synth& s, Playback& playback);
};

// Makes the synthesizer, loads the SoundFont, binds a sequencer and starts an audio output.
// Returns false, leaving the device silent, when any step fails or Close cut it short.
bool FluidMedia::Device::start(Synth& s, Playback& playback) {
    {
        // FluidSynth fills its shared tables while making the first synth, without a lock that
        // would hold back a second one made at the same time.
        static std::mutex making;
        std::lock_guard lock(making);
        s.settings = new_fluid_settings();
        if (!s.settings) {
            trace("music: FluidSynth could not make its settings");
            return false;
        }
        // Do not pin 150 MB of samples in memory; load them all now, not on the audio thread.
        fluid_settings_setint(s.settings, "synth.lock-memory", 0);
        fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 0);
        s.synth = new_fluid_synth(s.settings);
        if (!s.synth) {
            trace("music: FluidSynth could not make a synthesizer");
            return false;
        }
    }
    if (!add_cancellable_soundfont_loader(s.settings, s.synth)) return false;
    if (!load_first_soundfont(s.synth, soundfont_candidates(options.soundfonts), cancel)) return false;

    // The sequencer keeps time by the samples the synth renders.
    s.sequencer = new_fluid_sequencer2(0);
    s.event = new_fluid_event();
    if (!s.sequencer || !s.event) return false;
    if (fluid_sequencer_register_fluidsynth(s.sequencer, s.synth) == FLUID_FAILED) return false;
    playback = {&tune, s.synth, &ended, &wake};
    s.client = fluid_sequencer_register_client(s.sequencer, "tunnix", on_sequencer_timer, &playback);
    if (s.client == FLUID_FAILED) return false;

    // Background music needs no short latency, and small blocks can cost more than real time:
    // through PulseAudio, FluidSynth's default of 64 frames ran at 0.72 of real time here,
    // 512 frames and more at full speed.
    fluid_settings_setint(s.settings, "audio.period-size", 1024);
    if (!options.audio_file.empty()) {
        fluid_settings_setstr(s.settings, "audio.file.name", options.audio_file.c_str());
    }
    s.driver = start_first_audio_driver(s.settings, s.synth, audio_driver_candidates(options.audio_drivers), cancel);
    return s.driver != nullptr;
}

void FluidMedia::Device::run() {
    // Declared first so that it outlives the sequencer, which calls back into it.
    Playback playback{};
    Synth s;
    if (!start(s, playback)) return;

    std::optional<Pass> pass;  // engaged while the tune is playing
    std::unique_lock lock(mutex);
    while (!stop) {
        if (pass) {
            if (ended.exchange(false)) {
                pass.reset();
                lock.unlock();
                try {
                    post(1);
                } catch (...) {
                }
                lock.lock();
                continue;
            }
            play_requested = false;  // "Play" while playing is ignored
            pass->top_up();
            wake.wait_for(lock, kTopUpPeriod);
        } else if (play_requested) {
            play_requested = false;
            pass.emplace(tune, starts, s);
            pass->top_up();
        } else {
            wake.wait(lock);
        }
    }
}

FluidMedia::FluidMedia(std::function<void(int16_t code)> post_completion, Options opts)
    : post_completion_(std::move(post_completion)), options_(std::move(opts)) {
    silence_sound_libraries();
}

FluidMedia::~FluidMedia() { close(); }

void FluidMedia::set_file_name(std::string_view path) {
    try {
        file_name_.assign(path);
        std::replace(file_name_.begin(), file_name_.end(), '\\', '/');
    } catch (...) {
    }
}

void FluidMedia::command(MediaCommand cmd) {
    try {
        switch (cmd) {
            case MediaCommand::Open: open(); break;
            case MediaCommand::Play: play(); break;
            case MediaCommand::Close: close(); break;
        }
    } catch (...) {
        // A failed command is silent, as the control's are.
    }
}

void FluidMedia::open() {
    close();
    std::optional<MidiTune> tune = read_tune_file(file_name_);
    if (!tune) return;
    auto device = std::make_unique<Device>(std::move(*tune), options_, post_completion_);
    device->worker = std::thread(&Device::run, device.get());
    device_ = std::move(device);
}

void FluidMedia::play() {
    if (!device_) return;
    {
        std::lock_guard lock(device_->mutex);
        device_->play_requested = true;
    }
    device_->wake.notify_one();
}

void FluidMedia::close() noexcept {
    if (!device_) return;
    device_->cancel.store(true);
    {
        std::lock_guard lock(device_->mutex);
        device_->stop = true;
    }
    device_->wake.notify_one();
    if (device_->worker.joinable()) device_->worker.join();
    device_.reset();
}

}  // namespace tunnix::posix
