#include "runtime/qt/fluid_media.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tunnix {
namespace {

// ---- Reading a MIDI file --------------------------------------------------------------------

// A tune, not a data dump: larger files are not read.
constexpr size_t kMaxMidiBytes = 16u << 20;
constexpr uint64_t kMaxTuneMs = 24u * 60u * 60u * 1000u;
// Far beyond any tune; keeps ticks times tempo (at most 2^24) well inside 64 bits.
constexpr uint64_t kMaxTicks = uint64_t{1} << 32;

class ByteReader {
public:
    ByteReader(std::span<const uint8_t> bytes, size_t pos, size_t end)
        : bytes_(bytes), pos_(pos), end_(end) {}

    bool at_end() const { return pos_ >= end_; }

    bool byte(uint8_t& out) {
        if (pos_ >= end_) return false;
        out = bytes_[pos_++];
        return true;
    }
    bool skip(uint64_t n) {
        if (n > end_ - pos_) return false;
        pos_ += static_cast<size_t>(n);
        return true;
    }
    // A variable-length quantity: 7 bits a byte, high bit set on all but the last, 4 bytes at most.
    bool varlen(uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            out = (out << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) return true;
        }
        return false;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_;
    size_t end_;
};

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           uint32_t{b[at + 3]};
}

bool tag_is(std::span<const uint8_t> b, size_t at, const char (&tag)[5]) {
    return std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}

struct TickEvent {
    uint64_t tick;
    uint8_t status, data1, data2;
};

struct TempoChange {
    uint64_t tick;
    uint32_t us_per_quarter;
};

// One "MTrk" chunk's events. Sets end_tick to the tick of its end-of-track event.
bool read_track(ByteReader r, std::vector<TickEvent>& events, std::vector<TempoChange>& tempi,
                uint64_t& end_tick) {
    uint64_t tick = 0;
    uint8_t running = 0;  // 0: none
    while (!r.at_end()) {
        uint32_t delta;
        if (!r.varlen(delta)) return false;
        tick += delta;
        if (tick > kMaxTicks) return false;

        uint8_t status;
        if (!r.byte(status)) return false;
        uint8_t data[2] = {0, 0};
        int have = 0;
        if (status < 0x80) {
            if (running == 0) return false;
            data[have++] = status;
            status = running;
        }

        if (status < 0xF0) {
            const int needed = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            for (; have < needed; ++have) {
                if (!r.byte(data[have]) || data[have] >= 0x80) return false;
            }
            running = status;
            events.push_back({tick, status, data[0], data[1]});
        } else if (status == 0xF0) {
            uint32_t length;
            if (!r.varlen(length) || !r.skip(length)) return false;
            running = 0;
        } else if (status == 0xFF) {
            uint8_t type;
            uint32_t length;
            if (!r.byte(type) || type >= 0x80 || !r.varlen(length)) return false;
            running = 0;
            if (type == 0x2F) {  // end of track; anything after it in the chunk is not read
                end_tick = tick;
                return length == 0;
            }
            if (type == 0x51) {
                if (length != 3) return false;
                uint8_t t[3];
                if (!r.byte(t[0]) || !r.byte(t[1]) || !r.byte(t[2])) return false;
                const uint32_t us = (uint32_t{t[0]} << 16) | (uint32_t{t[1]} << 8) | t[2];
                if (us == 0) return false;  // a tempo of 0 would stop the clock
                tempi.push_back({tick, us});
            } else if (!r.skip(length)) {
                return false;
            }
        } else {
            // 0xF7 escapes and system common or real-time bytes do not belong in a file.
            return false;
        }
    }
    return false;  // no end-of-track event
}

// Milliseconds from the start at each tick, by the tempo map (500000 us a quarter until the
// first tempo event).
class TempoMap {
public:
    TempoMap(std::vector<TempoChange> changes, uint32_t division) : division_(division) {
        std::stable_sort(changes.begin(), changes.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        uint64_t tick = 0;
        uint32_t tempo = 500000;
        uint64_t us_x_division = 0;  // time so far, in microseconds times the division
        segments_.push_back({0, tempo, 0});
        for (const TempoChange& c : changes) {
            us_x_division += (c.tick - tick) * tempo;
            tick = c.tick;
            tempo = c.us_per_quarter;
            segments_.push_back({tick, tempo, us_x_division});
        }
    }

    // Saturates far beyond a day, so that the caller's limit catches it.
    uint64_t ms_at(uint64_t tick) const {
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](uint64_t t, const Segment& s) { return t < s.tick; });
        const Segment& s = *(it - 1);
        const uint64_t us_x_division = s.us_x_division + (tick - s.tick) * s.tempo;
        const uint64_t den = uint64_t{division_} * 1000;
        return (us_x_division + den / 2) / den;
    }

private:
    struct Segment {
        uint64_t tick;
        uint32_t tempo;
        uint64_t us_x_division;
    };
    uint32_t division_;
    std::vector<Segment> segments_;
};

}  // namespace

std::optional<MidiTune> read_midi_tune(std::span<const uint8_t> bytes) {
    if (bytes.size() < 14 || !tag_is(bytes, 0, "MThd") || be32(bytes, 4) != 6) return {};
    const uint32_t format = (uint32_t{bytes[8]} << 8) | bytes[9];
    const uint32_t tracks = (uint32_t{bytes[10]} << 8) | bytes[11];
    const uint32_t division = (uint32_t{bytes[12]} << 8) | bytes[13];
    if (format > 2 || tracks == 0) return {};
    if (division == 0 || (division & 0x8000) != 0) return {};  // SMPTE time is not played

    std::vector<TickEvent> ticked;
    std::vector<TempoChange> tempi;
    uint64_t end_tick = 0;
    size_t pos = 14;
    for (uint32_t i = 0; i < tracks; ++i) {
        if (bytes.size() - pos < 8 || !tag_is(bytes, pos, "MTrk")) return {};
        const uint32_t length = be32(bytes, pos + 4);
        pos += 8;
        if (length > bytes.size() - pos) return {};
        uint64_t track_end = 0;
        if (!read_track(ByteReader(bytes, pos, pos + length), ticked, tempi, track_end)) return {};
        end_tick = std::max(end_tick, track_end);
        pos += length;
    }

    const TempoMap map(std::move(tempi), division);
    MidiTune tune;
    const uint64_t end_ms = map.ms_at(end_tick);
    if (end_ms == 0 || end_ms > kMaxTuneMs) return {};
    tune.end_ms = static_cast<uint32_t>(end_ms);
    tune.events.reserve(ticked.size());
    // Tracks were read one after the other; a stable sort by time keeps ties in track order.
    std::stable_sort(ticked.begin(), ticked.end(),
                     [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    for (const TickEvent& e : ticked) {
        tune.events.push_back({static_cast<uint32_t>(map.ms_at(e.tick)), e.status, e.data1, e.data2});
    }
    return tune;
}

namespace {

// ---- Quiet ----------------------------------------------------------------------------------

void no_fluid_log(int, const char*, void*) {}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void no_alsa_log(const char*, int, const char*, int, const char*, ...) {}

// FluidSynth prints to stderr by default, and so does ALSA when it finds no sound card. The
// program prints nothing, so both are silenced once, for the process. ALSA is reached through
// the symbol table because it is FluidSynth's dependency, not ours.
void silence_libraries() {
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

// The whole file, if it is a regular file of at most kMaxMidiBytes. Opened without blocking,
// so that a FIFO in the file's place cannot stall the caller.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) <= kMaxMidiBytes;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == out.size();
    }
    ::close(fd);
    return ok;
}

// ---- SoundFont files a Close can cut short --------------------------------------------------

// FluidSynth's file callbacks receive only a file name, so the name we hand it carries the
// address of the device's cancel flag: "<prefix><hex address>:<path>". FluidSynth's built-in
// loaders cannot open such a name, so a cancelled load is not retried by them.
constexpr std::string_view kCancellablePrefix = "tunnix-cancellable-sf:";
// Reads are split into pieces of this size, so that a cancel takes effect within one piece.
constexpr fluid_long_long_t kReadPiece = 1 << 20;

struct SoundFontFile {
    std::FILE* file;
    const std::atomic<bool>* cancel;
};

std::string cancellable_name(const std::atomic<bool>& cancel, const std::string& path) {
    char hex[2 * sizeof(uintptr_t)];
    const auto end =
        std::to_chars(hex, hex + sizeof hex, reinterpret_cast<uintptr_t>(&cancel), 16).ptr;
    return std::string(kCancellablePrefix) + std::string(hex, end) + ":" + path;
}

void* sf_open(const char* name) {
    const std::string_view n(name);
    if (!n.starts_with(kCancellablePrefix)) return nullptr;
    const char* first = n.data() + kCancellablePrefix.size();
    const char* last = n.data() + n.size();
    uintptr_t address = 0;
    const auto [ptr, ec] = std::from_chars(first, last, address, 16);
    if (ec != std::errc() || ptr == last || *ptr != ':' || address == 0) return nullptr;
    const auto* cancel = reinterpret_cast<const std::atomic<bool>*>(address);
    if (cancel->load()) return nullptr;
    std::FILE* f = std::fopen(ptr + 1, "rbe");
    if (!f) return nullptr;
    return new SoundFontFile{f, cancel};
}

int sf_read(void* buf, fluid_long_long_t count, void* handle) {
    auto* h = static_cast<SoundFontFile*>(handle);
    auto* p = static_cast<char*>(buf);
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
    return ::fseeko(h->file, static_cast<off_t>(offset), origin) == 0 ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t sf_tell(void* handle) {
    return static_cast<fluid_long_long_t>(::ftello(static_cast<SoundFontFile*>(handle)->file));
}

int sf_close(void* handle) {
    auto* h = static_cast<SoundFontFile*>(handle);
    const int r = std::fclose(h->file);
    delete h;
    return r == 0 ? FLUID_OK : FLUID_FAILED;
}

// ---- Where things are ---------------------------------------------------------------------

std::vector<std::string> sf2_files_in(const char* dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".sf2") found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> soundfont_candidates(const FluidMediaOptions& options) {
    if (!options.soundfonts.empty()) return options.soundfonts;
    std::vector<std::string> list = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                     "/usr/share/sounds/sf2/default-GM.sf2"};
    for (const char* dir : {"/usr/share/sounds/sf2", "/usr/share/soundfonts"}) {
        for (std::string& f : sf2_files_in(dir)) {
            if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(std::move(f));
        }
    }
    return list;
}

std::vector<std::string> driver_candidates(const FluidMediaOptions& options) {
    if (!options.audio_drivers.empty()) return options.audio_drivers;
    return {"pulseaudio", "pipewire", "alsa", "jack", "oss", "sdl2"};
}

// ---- Playing --------------------------------------------------------------------------------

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
        if (!s.settings) return false;
        // Do not pin 150 MB of samples in memory; load them all now, not on the audio thread.
        fluid_settings_setint(s.settings, "synth.lock-memory", 0);
        fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 0);
        s.synth = new_fluid_synth(s.settings);
        if (!s.synth) return false;
    }
    fluid_sfloader_t* loader = new_fluid_defsfloader(s.settings);
    if (!loader) return false;
    fluid_sfloader_set_callbacks(loader, sf_open, sf_read, sf_seek, sf_tell, sf_close);
    fluid_synth_add_sfloader(s.synth, loader);  // the synth owns it now, and tries it first

    bool loaded = false;
    for (const std::string& path : soundfont_candidates(options)) {
        if (cancel.load()) return false;
        if (fluid_synth_sfload(s.synth, cancellable_name(cancel, path).c_str(), 1) != FLUID_FAILED) {
            loaded = true;
            break;
        }
    }
    if (!loaded || cancel.load()) return false;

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
    for (const std::string& name : driver_candidates(options)) {
        if (cancel.load()) return false;
        if (fluid_settings_setstr(s.settings, "audio.driver", name.c_str()) != FLUID_OK) continue;
        s.driver = new_fluid_audio_driver(s.settings, s.synth);
        if (s.driver) return true;
    }
    return false;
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
    silence_libraries();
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
    std::vector<uint8_t> bytes;
    if (!read_whole_file(file_name_, bytes)) return;
    std::optional<MidiTune> tune = read_midi_tune(bytes);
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

}  // namespace tunnix
