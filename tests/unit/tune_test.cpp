// The committed tune, "assets/kelvaro.mid", read the way the player reads it: what a listener
// of a looping screen-saver tune relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "music/midi_file.h"

namespace tunnix {
namespace {

// Reads the asset through read_midi_tune, as the player does. A missing or unparsable file records
// a failure but returns an empty tune, so each test goes on and fails on its own checks instead of
// crashing.
MidiTune committed_tune() {
    std::ifstream in(TUNNIX_SOURCE_DIR "/assets/kelvaro.mid", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<MidiTune> tune = read_midi_tune(bytes);
    if (!tune) ADD_FAILURE() << "assets/kelvaro.mid is missing or not a playable MIDI file";
    return tune.value_or(MidiTune{});
}

// A status high nibble of 0x90 is note-on and 0x80 is note-off. Under the MIDI standard, a note-on
// with velocity (data2) 0 counts as a note-off.
bool is_note_on(const MidiTune::Event& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }
bool is_note_off(const MidiTune::Event& e) {
    return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0);
}

TEST(Tune, LastsBetweenOneAndTwoMinutes) {
    const MidiTune tune = committed_tune();
    EXPECT_GE(tune.end_ms, 60000u);
    EXPECT_LE(tune.end_ms, 120000u);
}

TEST(Tune, UsesMelodicGeneralMidiSoundsOnly) {
    const MidiTune tune = committed_tune();
    std::map<int, int> program;  // channel -> General MIDI program
    std::map<int, int> bank;     // channel -> bank select
    for (const MidiTune::Event& e : tune.events) {
        // The low nibble is the channel, 0 to 15. Channel 9, the tenth, is General MIDI
        // percussion.
        const int channel = e.status & 0x0F;
        EXPECT_NE(channel, 9) << "the percussion channel is used at " << e.ms << " ms";
        if ((e.status & 0xF0) == 0xC0) program[channel] = e.data1;
        // Controller 0 (data1 == 0) under status 0xB0 is bank select. A channel never given one
        // reads as bank 0, because operator[] default-inserts 0.
        if ((e.status & 0xF0) == 0xB0 && e.data1 == 0) bank[channel] = e.data2;
        if (is_note_on(e)) {
            ASSERT_TRUE(program.count(channel)) << "channel " << channel << " plays before choosing its sound";
            EXPECT_EQ(bank[channel], 0) << "channel " << channel << " is not on the General MIDI bank";
            // 112 to 127 are the percussive sounds and sound effects (drums, gunshot, ...).
            EXPECT_LT(program[channel], 112) << "channel " << channel;
        }
    }
    EXPECT_GE(program.size(), 3u) << "pads, bells and a bass";
}

TEST(Tune, EveryNoteIsReleasedBeforeTheEnd) {
    const MidiTune tune = committed_tune();
    std::map<std::pair<int, int>, uint32_t> sounding;  // (channel, key) -> start
    size_t notes = 0;
    for (const MidiTune::Event& e : tune.events) {
        // Notes are keyed by channel and key number, so the same key on two channels is tracked
        // separately.
        const std::pair<int, int> key{e.status & 0x0F, e.data1};
        if (is_note_on(e)) {
            EXPECT_FALSE(sounding.count(key)) << "key " << key.second << " on channel " << key.first
                                             << " struck again while sounding, at " << e.ms << " ms";
            sounding[key] = e.ms;
            ++notes;
        } else if (is_note_off(e)) {
            EXPECT_TRUE(sounding.count(key)) << "note-off without note-on at " << e.ms << " ms";
            EXPECT_LT(e.ms, tune.end_ms);
            sounding.erase(key);
        }
    }
    EXPECT_GT(notes, 0u);
    // Whatever is still in sounding after the last event had a note-on with no matching note-off.
    for (const auto& [key, start] : sounding) {
        ADD_FAILURE() << "key " << key.second << " on channel " << key.first << " from " << start
                      << " ms is never released";
    }
}

// A loop that starts at once, never drops out, and has no silent tail before it starts over.
TEST(Tune, SoundsFromStartToEndWithoutGaps) {
    const MidiTune tune = committed_tune();
    std::map<std::pair<int, int>, uint32_t> sounding;
    std::vector<std::pair<uint32_t, uint32_t>> notes;  // start, end
    for (const MidiTune::Event& e : tune.events) {
        const std::pair<int, int> key{e.status & 0x0F, e.data1};
        if (is_note_on(e)) sounding[key] = e.ms;
        // A note-off with no earlier note-on is skipped here; the previous test already reports
        // it.
        if (is_note_off(e) && sounding.count(key)) {
            notes.emplace_back(sounding[key], e.ms);
            sounding.erase(key);
        }
    }
    ASSERT_FALSE(notes.empty());
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes.front().first, 0u) << "silence at the start";
    // covered is the latest end seen so far. Because notes are sorted by start, a start beyond
    // covered is a gap. Example: notes (0, 400) and (600, 900) give a 200 ms gap and leave covered
    // at 900.
    uint32_t covered = 0;
    uint32_t longest_gap = 0;
    for (const auto& [start, end] : notes) {
        if (start > covered) longest_gap = std::max(longest_gap, start - covered);
        covered = std::max(covered, end);
    }
    EXPECT_LE(longest_gap, 250u) << "a silent gap inside the tune";
    // The tail runs from the last sounding moment to end_ms, where the loop starts over.
    EXPECT_LE(tune.end_ms - covered, 500u) << "a silent tail before the tune starts over";
}

}  // namespace
}  // namespace tunnix
