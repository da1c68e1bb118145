// make_tune OUT.mid: writes "kelvaro.mid", the saver's background tune.
//
// A slow, looping piece in A minor for a swirling tunnel: a choir pad, a rolling celesta
// figure with a vibraphone ringing under it, sparse crystal bells and a soft fretless bass;
// General MIDI, no percussion. Two
// 16-bar cycles of the same progression at 80 beats a minute (96 s); the second adds a bell
// melody. The last bars sit on E7, which resolves to the opening A minor when the tune starts
// over, and every note is released a little before the end so the loop has no silent tail.
//
// Deterministic: integer arithmetic only, a fixed-seed generator for the velocity jitter.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "smf_writer.h"

namespace make_tune {
namespace {

constexpr uint16_t kTicksPerQuarter = 480;
constexpr uint32_t kBeat = kTicksPerQuarter;
constexpr uint32_t kBar = 4 * kBeat;
constexpr uint32_t kMicrosecondsPerQuarter = 750000;  // 80 beats a minute
constexpr int kCycles = 2;
constexpr uint32_t kCycleBars = 16;
constexpr uint32_t kEnd = kCycles * kCycleBars * kBar;
// Notes stop this long before the end, so that the release is all that remains when the
// tune starts over.
constexpr uint32_t kReleaseMargin = kBeat / 4;

enum Channel { kPad = 0, kArp = 1, kBells = 2, kBass = 3, kVibes = 4 };

// Note velocities, balanced against FluidR3_GM at FluidSynth's default gain: the pad carries
// the body, the celesta figure sits some 7 dB under it, bass, vibraphone and bells lower still.
constexpr int kPadVelocity = 84;
constexpr int kArpVelocity = 104;
constexpr int kVibesVelocity = 112;
constexpr int kFigureUnderMelody = -6;
constexpr int kBellVelocity = 108;
constexpr int kBassRootVelocity = 112;
constexpr int kBassFifthVelocity = 102;

// General MIDI programs, numbered from 0.
constexpr int kChoirPad = 91;
constexpr int kCelesta = 8;
constexpr int kVibraphone = 11;
constexpr int kCrystal = 98;
constexpr int kFretlessBass = 35;

struct Chord {
    uint32_t bars;
    int bass;                 // root, low
    int bass_second_cycle;    // the bass line moves by step in the second cycle
    std::vector<int> pad;     // sustained voicing
    std::vector<int> arp;     // six tones, low to high, for the rolling figure
};

// One cycle of the progression: Am9 Fmaj9 Cmaj7 G6 Dm9 Fmaj7#11 Em7 E7sus4 E7.
const std::vector<Chord>& progression() {
    static const std::vector<Chord> chords = {
        {2, 33, 33, {57, 60, 64, 67, 71}, {64, 69, 71, 72, 76, 79}},  // Am9
        {2, 29, 29, {53, 57, 60, 64, 67}, {65, 69, 72, 76, 79, 81}},  // Fmaj9
        {2, 36, 36, {55, 59, 60, 64, 67}, {64, 67, 71, 72, 76, 79}},  // Cmaj7
        {2, 31, 35, {55, 59, 62, 64, 71}, {62, 67, 71, 74, 76, 79}},  // G6, G6/B
        {2, 38, 38, {53, 57, 60, 64, 69}, {62, 65, 69, 72, 76, 77}},  // Dm9
        {2, 29, 29, {53, 57, 60, 64, 71}, {65, 69, 71, 72, 76, 81}},  // Fmaj7#11
        {2, 28, 28, {55, 59, 62, 64, 67}, {64, 67, 71, 74, 76, 79}},  // Em7
        {1, 28, 28, {57, 59, 62, 64, 71}, {64, 69, 71, 74, 76, 83}},  // E7sus4
        {1, 28, 28, {56, 59, 62, 64, 71}, {64, 68, 71, 74, 76, 83}},  // E7, back to Am9
    };
    return chords;
}

// The rolling figure: which of the six tones sounds on each eighth of a two-bar chord.
constexpr int kFigure[16] = {0, 2, 4, 5, 3, 4, 2, 1, 0, 3, 5, 4, 2, 3, 1, 2};
// Accents on the same sixteen eighths, added to the figure's velocity.
constexpr int kAccent[16] = {10, 0, 4, 2, 6, 0, 3, 0, 8, 0, 4, 1, 6, 0, 2, -2};

struct BellNote {
    uint32_t beat;    // from the start of the chord
    uint32_t beats;
    int key;
};

// Bells per chord: sparse in the first cycle, a melody in the second. The last chords stay
// bare so that the end sounds like the beginning.
const std::vector<std::vector<BellNote>>& bells(int cycle) {
    static const std::vector<std::vector<BellNote>> first = {
        {}, {}, {}, {}, {{2, 6, 81}}, {{2, 6, 83}}, {{2, 6, 79}}, {}, {},
    };
    static const std::vector<std::vector<BellNote>> second = {
        {{0, 4, 76}, {4, 2, 79}, {6, 2, 81}},
        {{0, 6, 81}, {6, 2, 79}},
        {{0, 4, 76}, {4, 4, 79}},
        {{0, 6, 74}, {6, 2, 76}},
        {{0, 4, 81}, {4, 2, 77}, {6, 2, 76}},
        {{0, 4, 83}, {4, 4, 81}},
        {{0, 4, 79}, {4, 4, 74}},
        {{0, 4, 76}},
        {},
    };
    return cycle == 0 ? first : second;
}

// Velocity jitter: a 32-bit linear congruential generator from a fixed seed.
class Jitter {
public:
    int next(int spread) {
        state_ = state_ * 1664525u + 1013904223u;
        const int r = static_cast<int>((state_ >> 16) % static_cast<uint32_t>(2 * spread + 1));
        return r - spread;
    }

private:
    uint32_t state_ = 0x4B656C76u;
};

int clamp_velocity(int v) { return v < 1 ? 1 : (v > 127 ? 127 : v); }

void set_up(Track& t, uint32_t channel, int program, int volume, int pan, int reverb,
            int chorus) {
    const int ch = static_cast<int>(channel);
    t.controller(0, ch, 0, 0);  // bank 0: the General MIDI sound
    t.program(0, ch, program);
    t.controller(0, ch, 7, volume);
    t.controller(0, ch, 10, pan);
    t.controller(0, ch, 91, reverb);
    t.controller(0, ch, 93, chorus);
}

// The pad holds tones that two chords share, and starts afresh every eight bars so that it
// breathes with the phrases.
void write_pad(Track& t) {
    std::map<int, uint32_t> sounding;  // key -> start tick
    auto release = [&](int key, uint32_t at) {
        t.note(sounding[key], at - sounding[key], kPad, key, kPadVelocity);
        sounding.erase(key);
    };
    uint32_t tick = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (const Chord& c : progression()) {
            const bool phrase_start = tick % (8 * kBar) == 0;
            std::vector<int> held;
            for (const auto& [key, start] : sounding) held.push_back(key);
            for (int key : held) {
                const bool shared = std::find(c.pad.begin(), c.pad.end(), key) != c.pad.end();
                if (phrase_start || !shared) release(key, tick);
            }
            for (int key : c.pad) {
                if (!sounding.count(key)) sounding[key] = tick;
            }
            tick += c.bars * kBar;
        }
    }
    std::vector<int> held;
    for (const auto& [key, start] : sounding) held.push_back(key);
    for (int key : held) release(key, kEnd - kReleaseMargin);
}

// The rolling figure: the celesta plays every eighth, the vibraphone every second one, so
// that a slower ring sits under the fast one.
void write_figure(Track& t, Jitter& jitter, int channel, uint32_t every, int velocity) {
    constexpr uint32_t kEighth = kBeat / 2;
    const uint32_t ring = every * kEighth * 3 / 2;  // overlapping notes blur into a shimmer
    struct Strike {
        uint32_t at;
        int key;
        int velocity;
    };
    std::vector<Strike> strikes;
    uint32_t tick = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int base = velocity + (cycle == 0 ? 0 : kFigureUnderMelody);
        for (const Chord& c : progression()) {
            const uint32_t steps = c.bars * 8;
            for (uint32_t s = 0; s < steps; s += every) {
                // A one-bar chord continues the figure of the bar before it.
                const uint32_t pos = (tick / kEighth + s) % 16;
                strikes.push_back({tick + s * kEighth, c.arp[static_cast<size_t>(kFigure[pos])],
                                   clamp_velocity(base + kAccent[pos] + jitter.next(3))});
            }
            tick += c.bars * kBar;
        }
    }
    for (size_t i = 0; i < strikes.size(); ++i) {
        uint32_t end = std::min(strikes[i].at + ring, kEnd - kReleaseMargin);
        // A key struck again ends the note before it: one key, one note at a time.
        for (size_t j = i + 1; j < strikes.size() && strikes[j].at < end; ++j) {
            if (strikes[j].key == strikes[i].key) end = strikes[j].at;
        }
        t.note(strikes[i].at, end - strikes[i].at, channel, strikes[i].key, strikes[i].velocity);
    }
}

void write_bells(Track& t, Jitter& jitter) {
    uint32_t tick = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const auto& part = bells(cycle);
        for (size_t i = 0; i < progression().size(); ++i) {
            for (const BellNote& n : part[i]) {
                t.note(tick + n.beat * kBeat, n.beats * kBeat - kBeat / 8, kBells, n.key,
                       clamp_velocity(kBellVelocity + jitter.next(4)));
            }
            tick += progression()[i].bars * kBar;
        }
    }
}

void write_bass(Track& t, Jitter& jitter) {
    uint32_t tick = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (const Chord& c : progression()) {
            const int root = cycle == 0 ? c.bass : c.bass_second_cycle;
            const uint32_t span = c.bars * kBar;
            const bool last = tick + span == kEnd;
            if (c.bars == 2) {
                // Root for six beats, then the fifth above leads on to the next chord.
                t.note(tick, 6 * kBeat - kBeat / 4, kBass, root, clamp_velocity(kBassRootVelocity + jitter.next(3)));
                const uint32_t fifth_length = last ? 2 * kBeat - kReleaseMargin : 2 * kBeat - kBeat / 4;
                t.note(tick + 6 * kBeat, fifth_length, kBass, root + 7,
                       clamp_velocity(kBassFifthVelocity + jitter.next(3)));
            } else {
                const uint32_t length = last ? span - kReleaseMargin : span - kBeat / 4;
                t.note(tick, length, kBass, root, clamp_velocity(kBassRootVelocity + jitter.next(3)));
            }
            tick += span;
        }
    }
}

std::vector<uint8_t> compose() {
    Jitter jitter;

    Track conductor("Kelvaro");
    conductor.text(0, "Tunnix background tune");
    conductor.tempo(0, kMicrosecondsPerQuarter);
    conductor.time_signature(0, 4, 2);
    conductor.key_signature(0, 0, true);

    Track pad("Pad");
    set_up(pad, kPad, kChoirPad, 104, 64, 72, 40);
    write_pad(pad);

    Track arp("Celesta");
    set_up(arp, kArp, kCelesta, 127, 44, 80, 24);
    write_figure(arp, jitter, kArp, 1, kArpVelocity);

    Track vibes("Vibraphone");
    set_up(vibes, kVibes, kVibraphone, 120, 84, 80, 24);
    write_figure(vibes, jitter, kVibes, 2, kVibesVelocity);

    Track bell("Crystal");
    set_up(bell, kBells, kCrystal, 120, 86, 90, 32);
    write_bells(bell, jitter);

    Track bass("Bass");
    set_up(bass, kBass, kFretlessBass, 127, 64, 36, 0);
    write_bass(bass, jitter);

    return write_file({conductor, pad, arp, bell, bass, vibes}, kTicksPerQuarter, kEnd);
}

}  // namespace
}  // namespace make_tune

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tune OUT.mid\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = make_tune::compose();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_tune: %s\n", e.what());
        return 1;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
