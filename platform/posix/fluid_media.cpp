#include "platform/posix/fluid_media.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "music/midi_file.h"
#include "platform/posix/cancellable_soundfont.h"
#include "platform/posix/linux_paths.h"
#include "platform/posix/quiet_libraries.h"
#include "platform/posix/soundfont_and_driver.h"
#include "platform/posix/tune_file.h"
#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// Events are handed to the sequencer this far ahead of the sound, topped up this often.
constexpr uint32_t kAheadMs = 1500;
constexpr std::chrono::milliseconds kTopUpPeriod{250};
// The first events of a pass are placed this far after "now", so that none is late.
constexpr uint32_t kLeadMs = 20;
// How long Close waits for the worker to free the synthesizer before leaving it behind: a
// healthy audio server lets it finish in a few milliseconds.
constexpr std::chrono::milliseconds kCloseGrace{30};
// The channels the tune plays on, and after them the spare ones that hold its instruments.
constexpr int kTuneChannels = 16;
constexpr int kAllChannels = 32;
constexpr int kDrumChannel = 9;
constexpr int kDrumBank = 128;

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
// audio output first, so that nothing renders while the rest goes; the sequencer before the
// synth it is bound to.
struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sequencer_t* sequencer = nullptr;
    fluid_seq_id_t client = -1;
    AudioOutput output;
    fluid_event_t* event = nullptr;

    Synth() = default;
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    ~Synth() {
        output = AudioOutput();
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

// The instruments the tune uses, as (bank, program): those its program changes select (on the
// drum channel a drum kit, elsewhere in the bank last chosen by controller 0 on that channel),
// and the General MIDI default of each channel that plays a note before any program change.
struct TuneInstruments {
    std::set<std::pair<int, int>> all;
    std::vector<int> default_channels;  // need their default before the tune starts
};

TuneInstruments instruments_of(const MidiTune& tune) {
    TuneInstruments found;
    int bank[kTuneChannels] = {};
    bool programmed[kTuneChannels] = {};
    bool defaulted[kTuneChannels] = {};
    for (const MidiTune::Event& e : tune.events) {
        const int channel = e.status & 0x0F;
        switch (e.status & 0xF0) {
            case 0xB0:
                if (e.data1 == 0) bank[channel] = e.data2;
                break;
            case 0xC0:
                found.all.emplace(channel == kDrumChannel ? kDrumBank : bank[channel], e.data1);
                programmed[channel] = true;
                break;
            case 0x90:
                if (e.data2 != 0 && !programmed[channel] && !defaulted[channel]) {
                    found.all.emplace(channel == kDrumChannel ? kDrumBank : 0, 0);
                    found.default_channels.push_back(channel);
                    defaulted[channel] = true;
                }
                break;
            default: break;
        }
    }
    return found;
}

// With dynamic sample loading an instrument's samples are read when a channel selects it and
// dropped when no channel holds it any more. The SoundFont is loaded with no instrument
// selected (FluidSynth would otherwise select the piano on every channel and read it), then:
// each of the tune's instruments is held on a spare channel, which no event reaches, so its
// samples are read here on the worker rather than on the audio thread when the tune's program
// change comes, and are not dropped and read again each time a channel changes instrument;
// and each channel that plays before its first program change gets its General MIDI default,
// as a reset would give it. An instrument the SoundFont lacks, or one beyond the spare
// channels, is read when the tune selects it.
void select_instruments(fluid_synth_t* synth, int sfont_id, const MidiTune& tune, const std::atomic<bool>& cancel) {
    const TuneInstruments instruments = instruments_of(tune);
    int channel = kTuneChannels;
    for (const auto& [bank, program] : instruments.all) {
        if (channel == kAllChannels || cancel.load()) break;
        if (fluid_synth_program_select(synth, channel, sfont_id, bank, program) == FLUID_OK) ++channel;
    }
    for (const int c : instruments.default_channels) {
        if (cancel.load()) return;
        fluid_synth_program_change(synth, c, 0);
    }
}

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

    std::atomic<bool> cancel{false};  // read by the SoundFont reads, on any thread
    std::atomic<bool> ended{false};   // set on the audio thread at the tune's end
    // Held only for a moment, never across a FluidSynth call, so that Close never waits on it
    // for longer than that.
    std::mutex mutex;
    std::condition_variable wake;      // the worker's: stop, "Play", the tune's end
    std::condition_variable finished;  // Close's: the worker has freed everything
    bool stop = false;                 // guarded by mutex
    bool play_requested = false;       // guarded by mutex
    bool done = false;                 // guarded by mutex
    bool left_behind = false;          // guarded by mutex: Close stopped waiting for it
    std::thread worker;                // touched by the UI thread only

    // Called under post_mutex, and only while closed is false.
    const std::function<void(int16_t)> post;
    std::mutex post_mutex;
    bool closed = false;  // guarded by post_mutex

    static void work(std::shared_ptr<Device> self);
    void run();
    bool start(Synth& s, Playback& playback);
    void post_end();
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
        // Read only the samples the tune's instruments use, and do not pin them in memory.
        fluid_settings_setint(s.settings, "synth.lock-memory", 0);
        fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(s.settings, "synth.midi-channels", kAllChannels);
        s.synth = new_fluid_synth(s.settings);
        if (!s.synth) {
            trace("music: FluidSynth could not make a synthesizer");
            return false;
        }
    }
    if (!add_cancellable_soundfont_loader(s.settings, s.synth)) return false;
    const int sfont_id = load_first_soundfont(s.synth, soundfont_candidates(options.soundfonts), cancel);
    if (sfont_id == FLUID_FAILED) return false;
    // FluidSynth reads an instrument's samples when it is selected, and when it cannot (no
    // memory for them) it says so and plays the instrument as silence: the tune would play
    // with holes in it. It stays silent instead.
    const int errors_before = fluid_errors_on_this_thread();
    select_instruments(s.synth, sfont_id, tune, cancel);
    if (cancel.load()) return false;
    if (fluid_errors_on_this_thread() != errors_before) {
        trace("music: the tune's instruments could not be loaded; the music stays silent");
        return false;
    }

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
    s.output = start_first_audio_output(s.settings, s.synth, audio_driver_candidates(options.audio_drivers), cancel);
    return static_cast<bool>(s.output);
}

void FluidMedia::Device::post_end() {
    std::lock_guard lock(post_mutex);
    if (closed) return;
    try {
        post(1);
    } catch (...) {
    }
}

void FluidMedia::Device::run() {
    // Declared first so that it outlives the sequencer, which calls back into it.
    Playback playback{};
    Synth s;
    if (!start(s, playback)) return;

    std::optional<Pass> pass;  // engaged while the tune is playing
    for (;;) {
        bool play_now = false;
        {
            std::unique_lock lock(mutex);
            if (pass) {
                wake.wait_for(lock, kTopUpPeriod, [&] { return stop || ended.load(); });
            } else {
                wake.wait(lock, [&] { return stop || play_requested; });
            }
            if (stop) return;
            // "Play" while playing is ignored.
            play_now = std::exchange(play_requested, false) && !pass;
        }
        if (pass && ended.exchange(false)) {
            pass.reset();
            post_end();
        } else if (pass) {
            pass->top_up();
        } else if (play_now) {
            pass.emplace(tune, starts, s);
            pass->top_up();
        }
    }
}

// The worker's body: its own share of the device keeps everything it touches alive, even
// when Close has stopped waiting for it.
void FluidMedia::Device::work(std::shared_ptr<Device> self) {
    self->run();
    bool left_behind = false;
    {
        std::lock_guard lock(self->mutex);
        self->done = true;
        left_behind = self->left_behind;
    }
    self->finished.notify_all();
    // Pairs with Close's line, so that whoever reads the trace knows nothing of it runs on.
    if (left_behind) trace("music: the player left behind has ended");
}

FluidMedia::FluidMedia(std::function<void(int16_t code)> post_completion, Options opts)
    : post_completion_(std::move(post_completion)), options_(std::move(opts)) {
    silence_sound_libraries();
    if (options_.packaged_tune_folder.empty()) options_.packaged_tune_folder = packaged_tune_folder();
}

FluidMedia::~FluidMedia() { close(); }

void FluidMedia::set_file_name(std::string_view path) {
    try {
        file_name_ = native_path(path).string();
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
    const std::string path = choose_tune_file(file_name_, options_.packaged_tune_folder);
    std::optional<MidiTune> tune = read_tune_file(path);
    if (!tune) return;
    trace("music: tune " + path + " opened" + (path == file_name_ ? "" : " (the packaged copy: none in the user's folder)"));
    auto device = std::make_shared<Device>(std::move(*tune), options_, post_completion_);
    device->worker = std::thread(&Device::work, device);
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
    const std::shared_ptr<Device> d = std::move(device_);
    d->cancel.store(true);
    {
        // Waits at most for a completion being queued; none is posted after this.
        std::lock_guard lock(d->post_mutex);
        d->closed = true;
    }
    bool done = false;
    {
        std::unique_lock lock(d->mutex);
        d->stop = true;
        d->wake.notify_all();
        done = d->finished.wait_for(lock, kCloseGrace, [&] { return d->done; });
        // Said under the lock, so that the worker's line saying it has ended comes after.
        d->left_behind = !done;
        if (!done) trace("music: the player did not stop in time; left to end on its own");
    }
    if (done) {
        d->worker.join();  // it has only to return
    } else {
        // Held up by the audio server or the file system: it ends when they let it, on its
        // own share of the device.
        d->worker.detach();
    }
}

}  // namespace tunnix::posix
