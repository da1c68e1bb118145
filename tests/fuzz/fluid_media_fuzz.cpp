// The Linux media control on any file named kelvaro.mid: "Open", "Play" and "Close", as the
// saver window issues them, never crash, never post a completion once "Close" has returned,
// and (in the libFuzzer build) never hold up the caller, which is the UI thread: each command
// call is timed; the inputs with a call over 100 ms are counted, and the slowest call of each
// command is printed at the end. A busy machine stalls a call that long too, so the time alone
// stops no run unless asked: with TUNNIX_FUZZ_TIMING=strict an input whose calls take over
// 100 ms in three runs out of three stops it. The replay of the corpus under ctest checks
// everything but the time.
//
// Input: a flags byte, then the file's bytes.
//   bits 0-2  how long the tune plays before "Close": 0, 1, 3, 10, 30, 60, 90 or 120 ms
//   bit 3     a second "Play" (while the first one plays)
//   bit 4     a second "Open" (on the open device) and "Play"
//   bit 5     the General MIDI SoundFont the program uses (some 150 MB: "Close" must cut its
//             load short) instead of a tiny one that loads at once and lets the tune play
// The audio goes through FluidSynth's "file" driver to /dev/null: no sound card is needed.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "fuzz_support.h"
#include "platform/posix/fluid_media.h"
#include "tiny_soundfont.h"

namespace {

using namespace tunnix;
using posix::FluidMedia;
using Clock = std::chrono::steady_clock;

constexpr auto kLongestCall = std::chrono::milliseconds(100);
constexpr int kPlayMs[] = {0, 1, 3, 10, 30, 60, 90, 120};

std::atomic<int> completions{0};
int completions_at_last_close = 0;

struct Setup {
    std::string win_dir;  // as the program's WinDir: a path, to which "\kelvaro.mid" is added
    FluidMedia::Options tiny, general_midi;
};

const Setup& setup() {
    static const Setup s = [] {
        Setup made;
        const std::filesystem::path dir = fuzz::scratch_dir();
        made.win_dir = dir.string();
        fuzz::write_bytes(dir / "tiny.sf2", fuzz::tiny_soundfont());
        // The "file" driver picks the format from the extension; the link makes it write nowhere.
        std::filesystem::create_symlink("/dev/null", dir / "out.raw");
        made.tiny.soundfonts = {(dir / "tiny.sf2").string()};
        made.tiny.audio_drivers = {"file"};
        made.tiny.audio_file = (dir / "out.raw").string();
        made.general_midi = made.tiny;
        made.general_midi.soundfonts = {};  // the program's own search
        return made;
    }();
    return s;
}

struct Slowest {
    const char* command = "";
    Clock::duration took{};
};

void timed(FluidMedia& media, MediaCommand command, Slowest& slowest) {
    const char* name = command == MediaCommand::Open ? "Open" : command == MediaCommand::Play ? "Play" : "Close";
    const auto start = Clock::now();
    media.command(command);
    const auto took = Clock::now() - start;
    if (took > slowest.took) slowest = {name, took};
}

// One pass of the saver window's commands on the file; returns the slowest call.
Slowest run(const Setup& s, uint8_t flags) {
    Slowest slowest;
    const int before = completions.load();
    FluidMedia media([](int16_t code) { completions.fetch_add(code == 1 ? 1 : 1000); },
                     (flags & 0x20) ? s.general_midi : s.tiny);
    media.set_file_name(s.win_dir + "\\kelvaro.mid");
    timed(media, MediaCommand::Open, slowest);
    timed(media, MediaCommand::Play, slowest);
    if (flags & 0x08) timed(media, MediaCommand::Play, slowest);
    if (flags & 0x10) {
        timed(media, MediaCommand::Open, slowest);
        timed(media, MediaCommand::Play, slowest);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPlayMs[flags & 0x07]));
    timed(media, MediaCommand::Close, slowest);
    completions_at_last_close = completions.load();
    FUZZ_CHECK(completions_at_last_close - before < 1000, "a completion code other than 1");
    return slowest;
}

bool report_only() {
    static const bool only = [] {
        const char* v = std::getenv("TUNNIX_FUZZ_TIMING");
        return !(v && std::string_view(v) == "strict");
    }();
    return only;
}

// The slow inputs seen, and the slowest call of each command.
void note_slow(const Slowest& s) {
    static int slow_inputs = 0;
    static std::map<std::string, Clock::duration> worst;
    if (slow_inputs++ == 0)
        std::atexit([] {
            std::fprintf(stderr, "timing: %d inputs had a call over 100 ms;", slow_inputs);
            for (const auto& [command, took] : worst)
                std::fprintf(stderr, " slowest \"%s\" %lld ms;", command.c_str(),
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            std::fprintf(stderr, "\n");
        });
    auto& w = worst[s.command];
    w = std::max(w, s.took);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Setup& s = setup();
    const uint8_t flags = data[0];
    const std::string_view tune(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::write_bytes(std::filesystem::path(s.win_dir) / "kelvaro.mid", tune);

    for (int attempt = 1;; ++attempt) {
        // Every device of the previous pass was closed: nothing may have arrived since.
        FUZZ_CHECK(completions.load() == completions_at_last_close, "a completion after Close");
        const Slowest slowest = run(s, flags);
#ifdef TUNNIX_FUZZ_TIMING
        if (slowest.took > kLongestCall && report_only()) {
            note_slow(slowest);
        } else if (slowest.took > kLongestCall) {
            std::fprintf(stderr, "\"%s\" held the caller for %lld ms (run %d of 3)\n", slowest.command,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest.took).count()),
                         attempt);
            if (attempt < 3) continue;
            fuzz::fail("a media command blocked its caller in three runs out of three", tune);
        }
#endif
        (void)slowest;
        return 0;
    }
}
