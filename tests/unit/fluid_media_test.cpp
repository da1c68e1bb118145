// The media control on Linux: the MIDI reader on hand-built files, and FluidMedia with real
// FluidSynth, Debian's SoundFont and the "file" audio driver (no sound card needed).

#include "runtime/qt/fluid_media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// ---- Building MIDI files ----------------------------------------------------------------------

Bytes varlen(uint32_t v) {
    Bytes out{static_cast<uint8_t>(v & 0x7F)};
    while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes be(uint32_t v, int n) {
    Bytes out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
    return cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(format, 2), be(tracks, 2), be(division, 2)});
}

Bytes track(const Bytes& events) {
    return cat({{'M', 'T', 'r', 'k'}, be(static_cast<uint32_t>(events.size()), 4), events});
}

// An event: its delta time, then its bytes.
Bytes ev(uint32_t delta, Bytes raw) { return cat({varlen(delta), raw}); }

Bytes tempo(uint32_t us) { return {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}; }
const Bytes kEndOfTrack = {0xFF, 0x2F, 0x00};

// 96 ticks a quarter; 500000 us a quarter, then 250000 from tick 192. Track 1 plays on
// channel 0 with running status and a note-on of velocity 0; track 2 sets a controller at
// tick 0, tied in time with track 1's program change.
Bytes reference_file() {
    const Bytes conductor = cat({ev(0, tempo(500000)), ev(192, tempo(250000)), ev(192, kEndOfTrack)});
    const Bytes melody = cat({ev(0, {0xC0, 5}), ev(96, {0x90, 60, 100}), ev(96, {60, 0}),
                              ev(96, {0x90, 64, 90}), ev(96, {0x80, 64, 0}), ev(0, kEndOfTrack)});
    const Bytes other = cat({ev(0, {0xB1, 7, 99}), ev(0, {0xFF, 0x01, 3, 'a', 'b', 'c'}),
                             ev(0, {0xF0, 2, 0x7E, 0xF7}), ev(0, kEndOfTrack)});
    return cat({header(1, 3, 96), track(conductor), track(melody), track(other)});
}

TEST(ReadMidiTune, TimesFollowTheTempoMapAcrossTracks) {
    const std::optional<MidiTune> tune = read_midi_tune(reference_file());
    ASSERT_TRUE(tune.has_value());
    struct Expected {
        uint32_t ms;
        uint8_t status, data1, data2;
    };
    // 96 ticks at 500000 us = 500 ms; from tick 192, 96 ticks = 250 ms.
    const Expected expected[] = {
        {0, 0xC0, 5, 0},     {0, 0xB1, 7, 99},    {500, 0x90, 60, 100},
        {1000, 0x90, 60, 0}, {1250, 0x90, 64, 90}, {1500, 0x80, 64, 0},
    };
    ASSERT_EQ(tune->events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tune->events[i].ms, expected[i].ms);
        EXPECT_EQ(tune->events[i].status, expected[i].status);
        EXPECT_EQ(tune->events[i].data1, expected[i].data1);
        EXPECT_EQ(tune->events[i].data2, expected[i].data2);
    }
    EXPECT_EQ(tune->end_ms, 1500u);
}

TEST(ReadMidiTune, AcceptsWhatTheFormatAllows) {
    const Bytes one_note = cat({ev(0, {0x90, 60, 64}), ev(48, {0x80, 60, 0}), ev(48, kEndOfTrack)});
    struct Case {
        const char* name;
        Bytes file;
        uint32_t end_ms;
    };
    const Case cases[] = {
        {"format 0, default tempo", cat({header(0, 1, 96), track(one_note)}), 500},
        {"bytes after the last track", cat({header(0, 1, 96), track(one_note), {1, 2, 3}}), 500},
        {"bytes after end-of-track in its chunk", cat({header(0, 1, 96), track(cat({one_note, {9, 9}}))}), 500},
        {"format 2", cat({header(2, 2, 96), track(one_note), track(ev(192, kEndOfTrack))}), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MidiTune> tune = read_midi_tune(c.file);
        ASSERT_TRUE(tune.has_value());
        EXPECT_EQ(tune->end_ms, c.end_ms);
        EXPECT_EQ(tune->events.size(), 2u);
    }
}

TEST(ReadMidiTune, RefusesEveryTruncation) {
    const Bytes file = reference_file();
    ASSERT_TRUE(read_midi_tune(file).has_value());
    for (size_t n = 0; n < file.size(); ++n) {
        EXPECT_FALSE(read_midi_tune(std::span(file.data(), n)).has_value()) << "cut at " << n;
    }
}

TEST(ReadMidiTune, RefusesDamagedFiles) {
    const Bytes good = cat({ev(0, {0x90, 60, 64}), ev(96, {0x80, 60, 0}), ev(0, kEndOfTrack)});
    const Bytes good_track = track(good);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"not MThd", cat({{'M', 'T', 'h', 'x'}, be(6, 4), be(0, 2), be(1, 2), be(96, 2), good_track})},
        {"header length 7", cat({{'M', 'T', 'h', 'd'}, be(7, 4), be(0, 2), be(1, 2), be(96, 2), {0}, good_track})},
        {"format 3", cat({header(3, 1, 96), good_track})},
        {"no tracks", cat({header(0, 0, 96), good_track})},
        {"division 0", cat({header(0, 1, 0), good_track})},
        {"SMPTE division", cat({header(0, 1, 0xE728), good_track})},
        {"fewer chunks than tracks", cat({header(1, 2, 96), good_track})},
        {"chunk that is not MTrk", cat({header(0, 1, 96), {'X', 'T', 'r', 'k'}, be(uint32_t(good.size()), 4), good})},
        {"chunk longer than the file", cat({header(0, 1, 96), {'M', 'T', 'r', 'k'}, be(uint32_t(good.size()) + 1, 4), good})},
        {"chunk length with the high bit set", cat({header(0, 1, 96), {'M', 'T', 'r', 'k'}, be(0xFFFFFFF8u, 4), good})},
        {"five-byte delta", cat({header(0, 1, 96), track(cat({{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 64}, kEndOfTrack}))})},
        {"data byte with the high bit", cat({header(0, 1, 96), track(cat({ev(0, {0x90, 60, 0xC0}), ev(0, kEndOfTrack)}))})},
        {"running status at the start", cat({header(0, 1, 96), track(cat({ev(0, {60, 64}), ev(0, kEndOfTrack)}))})},
        {"running status after a meta event",
         cat({header(0, 1, 96), track(cat({ev(0, {0x90, 60, 64}), ev(0, {0xFF, 0x01, 1, 'x'}), ev(10, {60, 0}), ev(0, kEndOfTrack)}))})},
        {"meta event longer than its chunk", cat({header(0, 1, 96), track(cat({ev(0, {0xFF, 0x01, 0x7F, 'x'}), ev(0, kEndOfTrack)}))})},
        {"system exclusive longer than its chunk", cat({header(0, 1, 96), track(cat({ev(0, {0xF0, 0x40, 1}), ev(0, kEndOfTrack)}))})},
        {"no end-of-track", cat({header(0, 1, 96), track(cat({ev(0, {0x90, 60, 64}), ev(96, {0x80, 60, 0})}))})},
        {"end-of-track with data", cat({header(0, 1, 96), track(cat({ev(96, {0x90, 60, 64}), ev(0, {0xFF, 0x2F, 1, 0})}))})},
        {"tempo of two bytes", cat({header(0, 1, 96), track(cat({ev(0, {0xFF, 0x51, 2, 7, 0xA1}), good}))})},
        {"tempo 0", cat({header(0, 1, 96), track(cat({ev(0, tempo(0)), good}))})},
        {"0xF7 escape", cat({header(0, 1, 96), track(cat({ev(0, {0xF7, 1, 0xF8}), good}))})},
        {"system common message", cat({header(0, 1, 96), track(cat({ev(0, {0xF2, 0, 0}), good}))})},
        {"no length at all", cat({header(0, 1, 96), track(cat({ev(0, {0x90, 60, 64}), ev(0, kEndOfTrack)}))})},
        {"longer than a day", cat({header(0, 1, 1), track(cat({ev(0, tempo(0xFFFFFF)), ev(0x0FFFFFFF, kEndOfTrack)}))})},
        {"text", Bytes{'M', 'T', 'h', 'd', ' ', 'i', 's', ' ', 'n', 'o', 't', ' ', 'a', ' ', 't', 'u', 'n', 'e'}},
    };
    ASSERT_TRUE(read_midi_tune(cat({header(0, 1, 96), good_track})).has_value());
    for (const Case& c : cases) {
        EXPECT_FALSE(read_midi_tune(c.file).has_value()) << c.name;
    }
}

// ---- FluidMedia with real FluidSynth ------------------------------------------------------------

// A tune of one second: a loud piano note at its start, then quiet until its end.
Bytes one_second_tune() {
    const Bytes events = cat({ev(0, tempo(500000)), ev(0, {0xC0, 0}), ev(0, {0x90, 72, 120}),
                              ev(120, {0x80, 72, 0}), ev(840, kEndOfTrack)});
    return cat({header(0, 1, 480), track(events)});
}
constexpr auto kTuneLength = 1000ms;
// Long enough for the SoundFont to load and the one-second tune to play through.
constexpr auto kLoadAndPlay = 4s;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "fluid_media_test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(path_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path_ / name;
    }

private:
    fs::path path_;
};

// Completions as the program would see them, with the time each arrived.
class Completions {
public:
    std::function<void(int16_t)> callback() {
        return [this](int16_t code) {
            std::lock_guard lock(mutex_);
            codes_.push_back(code);
            times_.push_back(std::chrono::steady_clock::now());
            arrived_.notify_all();
        };
    }
    bool wait_for(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return codes_.size() >= count; });
    }
    std::vector<int16_t> codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }
    std::chrono::steady_clock::time_point time(size_t i) {
        std::lock_guard lock(mutex_);
        return times_.at(i);
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<int16_t> codes_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

FluidMedia::Options render_to(const fs::path& wav) {
    FluidMedia::Options o;
    o.audio_drivers = {"file"};
    o.audio_file = wav.string();
    return o;
}

// The peak of each 10 ms of a 16-bit WAV file, in dB below full scale.
std::vector<double> peaks_per_10ms(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
        return v;
    };
    uint32_t channels = 0, rate = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const size_t size = std::min<size_t>(le(at + 4, 4), b.size() - at - 8);
        if (id == "fmt ") {
            channels = le(at + 10, 2);
            rate = le(at + 12, 4);
            bits = le(at + 22, 2);
        } else if (id == "data" && channels > 0 && bits == 16) {
            const size_t window = rate / 100 * channels;
            std::vector<double> peaks;
            for (size_t w = 0; w + window <= size / 2; w += window) {
                int peak = 0;
                for (size_t i = w; i < w + window; ++i) {
                    const int s = static_cast<int16_t>(le(at + 8 + 2 * i, 2));
                    peak = std::max(peak, std::abs(s));
                }
                peaks.push_back(peak == 0 ? -120.0 : 20 * std::log10(peak / 32768.0));
            }
            return peaks;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Where the sound jumps up by 20 dB or more to above -40 dBFS: the tune's opening note.
std::vector<size_t> onsets(const std::vector<double>& peaks) {
    std::vector<size_t> at;
    for (size_t i = 1; i < peaks.size(); ++i) {
        if (peaks[i] > -40 && peaks[i] - peaks[i - 1] >= 20) at.push_back(i);
    }
    return at;
}

TEST(FluidMedia, PlaysToTheEndThenPlaysAgainFromTheBeginning) {
    TempDir dir;
    const fs::path tune = dir.write("kelvaro.mid", one_second_tune());
    const fs::path wav = dir.path() / "out.wav";
    Completions done;
    {
        FluidMedia media(done.callback(), render_to(wav));  // Debian's SoundFont, found by itself
        media.set_file_name(tune.string());
        media.command(MediaCommand::Open);
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(1, 30s)) << "no completion for the first Play";

        const auto second_play = std::chrono::steady_clock::now();
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(2, 30s)) << "no completion for the Play after the end";
        // The second pass plays the whole tune again, in real time.
        EXPECT_GE(done.time(1) - second_play, kTuneLength - 50ms);

        // Each Play ends in one completion, and nothing follows.
        EXPECT_FALSE(done.wait_for(3, kTuneLength + 500ms));
        media.command(MediaCommand::Close);
    }
    EXPECT_EQ(done.codes(), (std::vector<int16_t>{1, 1}));

    const std::vector<double> peaks = peaks_per_10ms(wav);
    ASSERT_FALSE(peaks.empty()) << "no audio written";
    EXPECT_GT(*std::max_element(peaks.begin(), peaks.end()), -30.0) << "the rendered tune is silent";
    // The opening note sounds once per pass, the second time a tune's length after the first.
    const std::vector<size_t> at = onsets(peaks);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE((at[1] - at[0]) * 10ms, kTuneLength - 20ms);
}

TEST(FluidMedia, PlayWhilePlayingIsIgnoredAndBackslashIsASeparator) {
    TempDir dir;
    fs::create_directory(dir.path() / "windows");
    dir.write("windows/kelvaro.mid", one_second_tune());
    const fs::path wav = dir.path() / "out.wav";
    Completions done;
    {
        FluidMedia media(done.callback(), render_to(wav));
        // As the program builds it: the directory, then "\kelvaro.mid".
        media.set_file_name(dir.path().string() + "\\windows\\kelvaro.mid");
        media.command(MediaCommand::Open);
        // Before the device is ready, and then while the tune sounds.
        media.command(MediaCommand::Play);
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(1, 30s)) << "the file named with '\\' separators was not played";
        media.command(MediaCommand::Play);
        std::this_thread::sleep_for(kTuneLength / 4);
        media.command(MediaCommand::Play);
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(2, 30s));
        EXPECT_FALSE(done.wait_for(3, kTuneLength + 500ms));
    }
    EXPECT_EQ(done.codes(), (std::vector<int16_t>{1, 1}));
    EXPECT_EQ(onsets(peaks_per_10ms(wav)).size(), 2u);
}

TEST(FluidMedia, FailuresAreSilentAndHarmless) {
    TempDir dir;
    const Bytes tune = one_second_tune();
    const fs::path good = dir.write("good.mid", tune);
    const fs::path text = dir.write("text.mid", Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I', '\n'});
    const fs::path cut = dir.write("cut.mid", Bytes(tune.begin(), tune.begin() + static_cast<std::ptrdiff_t>(tune.size() / 2)));
    fs::create_directory(dir.path() / "folder.mid");
    const fs::path fifo = dir.path() / "fifo.mid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        fs::path file;
        std::vector<std::string> soundfonts;  // empty: Debian's
        std::vector<std::string> drivers;     // empty: the file driver
    };
    const std::vector<Case> cases = {
        {"missing file", dir.path() / "none.mid", {}, {}},
        {"text file named .mid", text, {}, {}},
        {"truncated MIDI file", cut, {}, {}},
        {"directory named .mid", dir.path() / "folder.mid", {}, {}},
        {"FIFO named .mid, which must not block Open", fifo, {}, {}},
        {"no SoundFont", good, {(dir.path() / "none.sf2").string(), text.string()}, {}},
        {"no sound device", good, {}, {"no-such-driver"}},
    };
    // All at once, so that one wait covers every case.
    std::vector<std::unique_ptr<Completions>> done;
    std::vector<std::unique_ptr<FluidMedia>> media;
    for (size_t i = 0; i < cases.size(); ++i) {
        FluidMedia::Options o = render_to(dir.path() / ("out" + std::to_string(i) + ".wav"));
        o.soundfonts = cases[i].soundfonts;
        if (!cases[i].drivers.empty()) o.audio_drivers = cases[i].drivers;
        done.push_back(std::make_unique<Completions>());
        media.push_back(std::make_unique<FluidMedia>(done.back()->callback(), o));
        media.back()->set_file_name(cases[i].file.string());
        media.back()->command(MediaCommand::Open);
        media.back()->command(MediaCommand::Play);
    }
    std::this_thread::sleep_for(kLoadAndPlay);
    for (size_t i = 0; i < cases.size(); ++i) {
        media[i]->command(MediaCommand::Play);
        media[i]->command(MediaCommand::Close);
        EXPECT_TRUE(done[i]->codes().empty()) << cases[i].name;
        // Nothing got as far as an audio output.
        EXPECT_FALSE(fs::exists(dir.path() / ("out" + std::to_string(i) + ".wav"))) << cases[i].name;
    }
}

TEST(FluidMedia, CloseIsSafeAtAnyTime) {
    TempDir dir;
    const fs::path tune = dir.write("kelvaro.mid", one_second_tune());
    const fs::path wav = dir.path() / "out.wav";
    Completions done;
    FluidMedia media(done.callback(), render_to(wav));
    media.command(MediaCommand::Close);  // nothing open
    media.command(MediaCommand::Play);   // nothing open
    media.command(static_cast<MediaCommand>(99));  // no such command: ignored
    media.set_file_name(tune.string());
    media.command(MediaCommand::Open);
    media.command(MediaCommand::Play);
    media.command(MediaCommand::Close);  // while the SoundFont is still loading
    media.command(MediaCommand::Close);
    media.command(MediaCommand::Play);
    std::this_thread::sleep_for(kLoadAndPlay);
    EXPECT_TRUE(done.codes().empty());
    EXPECT_FALSE(fs::exists(wav)) << "the cut-short load went on to open an audio output";

    // The same control opens and plays afterwards.
    media.command(MediaCommand::Open);
    media.command(MediaCommand::Play);
    EXPECT_TRUE(done.wait_for(1, 30s));
    media.command(MediaCommand::Close);
    const size_t after_close = done.codes().size();
    std::this_thread::sleep_for(kTuneLength + 500ms);
    EXPECT_EQ(done.codes().size(), after_close) << "a completion arrived after Close returned";
}

}  // namespace
}  // namespace tunnix
