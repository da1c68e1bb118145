// The media control on Linux: FluidMedia with real FluidSynth, Debian's SoundFont and the
// "file" audio driver (no sound card needed).

#include "platform/posix/fluid_media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi_builder.h"
#include "runtime/trace.h"

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using namespace test::midi;
using namespace std::chrono_literals;
using posix::FluidMedia;

// A tune of one second: a loud piano note at its start, then quiet until its end.
Bytes one_second_tune() {
    const Bytes events = cat({ev(0, tempo(500000)), ev(0, {0xC0, 0}), ev(0, {0x90, 72, 120}),
                              ev(120, {0x80, 72, 0}), ev(840, kEndOfTrack)});
    return cat({header(0, 1, 480), track(events)});
}
constexpr auto kTuneLength = 1000ms;
// Only a guard against a state that never comes.
constexpr auto kHangGuard = 30s;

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

// The peak of each 10 ms of a 16-bit WAV file, in dB below full scale. While the file is
// still being written its data size is not filled in yet: the data runs to the end of the file.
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
        const size_t declared = le(at + 4, 4);
        const size_t size = std::min<size_t>(declared == 0 ? b.size() : declared, b.size() - at - 8);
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

// Waits until the audio written to wav satisfies reached(peaks); true when it did. The file
// driver renders in real time, so this is how far the player has played, whatever the clock.
template <typename Reached>
bool wait_for_audio(const fs::path& wav, Reached reached) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!reached(peaks_per_10ms(wav))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Waits until the audio written runs `length` past `from`, both counted in windows of 10 ms.
bool wait_for_audio_past(const fs::path& wav, size_t from, std::chrono::milliseconds length) {
    return wait_for_audio(wav, [&](const std::vector<double>& peaks) { return peaks.size() >= from + length / 10ms; });
}

// Trace lines as a developer would see them, collected from any thread.
class TraceLines {
public:
    TraceLines() {
        instance() = this;
        set_trace_sink([](std::string_view line) { instance()->add(line); });
    }
    ~TraceLines() {
        set_trace_sink(nullptr);
        instance() = nullptr;
    }
    // Waits for a line that holds text; true when one came.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return count(text) > 0; });
    }
    // Waits until every player that Close left behind has ended, so that nothing of a closed
    // control runs on; true when none is left. A player that Close joined has ended already.
    bool wait_until_no_player_runs_on() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, kHangGuard, [&] { return count(kEnded) >= count(kLeftBehind); });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines, without those that only say Close stopped waiting for a player and when that
    // player ended: a busy machine may delay a player past Close's short wait.
    std::vector<std::string> lines_but_left_behind() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> kept;
        std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(kept), [](const std::string& l) {
            return l.find(kLeftBehind) == l.npos && l.find(kEnded) == l.npos;
        });
        return kept;
    }

    static constexpr std::string_view kLeftBehind = "music: the player did not stop in time; left to end on its own";
    static constexpr std::string_view kEnded = "music: the player left behind has ended";

private:
    static TraceLines*& instance() {
        static TraceLines* current = nullptr;
        return current;
    }
    void add(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        arrived_.notify_all();
    }
    size_t count(std::string_view text) const {
        return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};

TEST(FluidMedia, PlaysToTheEndThenPlaysAgainFromTheBeginning) {
    TempDir dir;
    const fs::path tune = dir.write("kelvaro.mid", one_second_tune());
    const fs::path wav = dir.path() / "out.wav";
    Completions done;
    TraceLines traced;
    {
        FluidMedia media(done.callback(), render_to(wav));  // Debian's SoundFont, found by itself
        media.set_file_name(tune.string());
        media.command(MediaCommand::Open);
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(1, kHangGuard)) << "no completion for the first Play";

        const auto second_play = std::chrono::steady_clock::now();
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(2, kHangGuard)) << "no completion for the Play after the end";
        // The second pass plays the whole tune again, in real time.
        EXPECT_GE(done.time(1) - second_play, kTuneLength - 50ms);

        // Each Play ends in one completion, and nothing follows while the output plays on for
        // more than a tune's length after the end.
        const size_t second_end = peaks_per_10ms(wav).size();
        ASSERT_TRUE(wait_for_audio_past(wav, second_end, kTuneLength + 500ms)) << "the output stopped";
        media.command(MediaCommand::Close);
    }
    ASSERT_TRUE(traced.wait_until_no_player_runs_on()) << ::testing::PrintToString(traced.lines());
    EXPECT_EQ(done.codes(), (std::vector<int16_t>{1, 1}));

    const std::vector<double> peaks = peaks_per_10ms(wav);
    ASSERT_FALSE(peaks.empty()) << "no audio written";
    EXPECT_GT(*std::max_element(peaks.begin(), peaks.end()), -30.0) << "the rendered tune is silent";
    // The opening note sounds once per pass, the second time a tune's length after the first.
    const std::vector<size_t> at = onsets(peaks);
    ASSERT_EQ(at.size(), 2u) << "onsets at (10 ms windows) " << ::testing::PrintToString(at);
    EXPECT_GE((at[1] - at[0]) * 10ms, kTuneLength - 20ms);
}

TEST(FluidMedia, PlayWhilePlayingIsIgnoredAndBackslashIsASeparator) {
    TempDir dir;
    fs::create_directory(dir.path() / "windows");
    dir.write("windows/kelvaro.mid", one_second_tune());
    const fs::path wav = dir.path() / "out.wav";
    Completions done;
    TraceLines traced;
    {
        FluidMedia media(done.callback(), render_to(wav));
        // As the program builds it: the directory, then "\kelvaro.mid".
        media.set_file_name(dir.path().string() + "\\windows\\kelvaro.mid");
        media.command(MediaCommand::Open);
        // Before the device is ready, and then while the tune sounds.
        media.command(MediaCommand::Play);
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(1, kHangGuard)) << "the file named with '\\' separators was not played";
        const size_t first_end = peaks_per_10ms(wav).size();
        media.command(MediaCommand::Play);
        // Once the second pass's opening note has sounded, the tune is playing.
        auto second_pass_sounds = [&](const std::vector<double>& peaks) {
            const std::vector<size_t> at = onsets(peaks);
            return std::any_of(at.begin(), at.end(), [&](size_t i) { return i >= first_end; });
        };
        ASSERT_TRUE(wait_for_audio(wav, second_pass_sounds))
            << "the second pass never sounded; 10 ms windows written: " << peaks_per_10ms(wav).size()
            << ", first pass ended at " << first_end << ", onsets at " << ::testing::PrintToString(onsets(peaks_per_10ms(wav)));
        media.command(MediaCommand::Play);
        media.command(MediaCommand::Play);
        ASSERT_TRUE(done.wait_for(2, kHangGuard));
        // Had a Play been kept for later, a third pass would sound and end within this.
        const size_t second_end = peaks_per_10ms(wav).size();
        ASSERT_TRUE(wait_for_audio_past(wav, second_end, kTuneLength + 500ms)) << "the output stopped";
    }
    ASSERT_TRUE(traced.wait_until_no_player_runs_on()) << ::testing::PrintToString(traced.lines());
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
        std::string gave_up;                  // the trace line written when the player gives up
    };
    auto refused = [](const fs::path& file) { return "music: tune " + file.string() + " not played: "; };
    const fs::path none_sf2 = dir.path() / "none.sf2";
    const std::vector<Case> cases = {
        {"missing file", dir.path() / "none.mid", {}, {}, refused(dir.path() / "none.mid")},
        {"text file named .mid", text, {}, {}, refused(text)},
        {"truncated MIDI file", cut, {}, {}, refused(cut)},
        {"directory named .mid", dir.path() / "folder.mid", {}, {}, refused(dir.path() / "folder.mid")},
        {"FIFO named .mid, which must not block Open", fifo, {}, {}, refused(fifo)},
        {"no SoundFont", good, {none_sf2.string(), text.string()}, {}, "music: no SoundFont could be loaded; tried " + none_sf2.string()},
        {"no sound device", good, {}, {"no-such-driver"}, "music: no audio output could start; tried no-such-driver"},
    };
    TraceLines traced;
    // All at once; each case's own line says when its player has given up.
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
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(traced.wait_for(cases[i].gave_up, kHangGuard)) << cases[i].name << ::testing::PrintToString(traced.lines());
        media[i]->command(MediaCommand::Play);
        media[i]->command(MediaCommand::Close);
    }
    ASSERT_TRUE(traced.wait_until_no_player_runs_on()) << ::testing::PrintToString(traced.lines());
    for (size_t i = 0; i < cases.size(); ++i) {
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
    TraceLines traced;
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
    // Close joined the player, or it says when the one it left behind has ended: either way
    // nothing of the cut-short load runs on to be seen later.
    ASSERT_TRUE(traced.wait_until_no_player_runs_on()) << ::testing::PrintToString(traced.lines());
    EXPECT_TRUE(done.codes().empty());
    EXPECT_FALSE(fs::exists(wav)) << "the cut-short load went on to open an audio output";

    // The same control opens and plays afterwards.
    media.command(MediaCommand::Open);
    media.command(MediaCommand::Play);
    EXPECT_TRUE(done.wait_for(1, kHangGuard));
    media.command(MediaCommand::Close);
    const size_t after_close = done.codes().size();
    ASSERT_TRUE(traced.wait_until_no_player_runs_on()) << ::testing::PrintToString(traced.lines());
    EXPECT_EQ(done.codes().size(), after_close) << "a completion arrived after Close returned";
}

TEST(FluidMedia, TracesWhyTheMusicStaysSilent) {
    TempDir dir;
    const fs::path good = dir.write("good.mid", one_second_tune());
    const fs::path text = dir.write("text.mid", Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I', '\n'});
    struct Case {
        const char* name;
        fs::path file;
        std::vector<std::string> soundfonts;  // empty: Debian's
        std::vector<std::string> drivers;     // empty: the file driver
        const char* line;                     // what the trace says
    };
    const std::vector<Case> cases = {
        {"tune refused", text, {}, {}, "the MIDI reader refused it"},
        {"no SoundFont", good, {(dir.path() / "none.sf2").string(), text.string()}, {}, "no SoundFont could be loaded"},
        {"no sound device", good, {}, {"no-such-driver"}, "no audio output could start; tried no-such-driver"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        TraceLines traced;
        FluidMedia::Options o = render_to(dir.path() / ("out" + std::to_string(i) + ".wav"));
        o.soundfonts = cases[i].soundfonts;
        if (!cases[i].drivers.empty()) o.audio_drivers = cases[i].drivers;
        FluidMedia media([](int16_t) {}, o);
        media.set_file_name(cases[i].file.string());
        media.command(MediaCommand::Open);
        EXPECT_TRUE(traced.wait_for(cases[i].line, kHangGuard)) << ::testing::PrintToString(traced.lines());
        media.command(MediaCommand::Close);
        // Its lines all come while this case's sink is in place.
        EXPECT_TRUE(traced.wait_until_no_player_runs_on()) << ::testing::PrintToString(traced.lines());
    }

    // A load cut short by Close is no failure; the only line says which file was opened.
    TraceLines traced;
    FluidMedia media([](int16_t) {}, render_to(dir.path() / "cut.wav"));
    media.set_file_name(good.string());
    media.command(MediaCommand::Open);
    media.command(MediaCommand::Close);
    ASSERT_TRUE(traced.wait_until_no_player_runs_on()) << ::testing::PrintToString(traced.lines());
    EXPECT_EQ(traced.lines_but_left_behind(), std::vector<std::string>{"music: tune " + good.string() + " opened"});
}

}  // namespace
}  // namespace tunnix
