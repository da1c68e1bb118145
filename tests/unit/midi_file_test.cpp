// The MIDI file reader on hand-built files.

#include "music/midi_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "midi_builder.h"

namespace tunnix {
namespace {

using namespace test::midi;

// 96 ticks a quarter; 500000 us a quarter, then 250000 from tick 192. Track 1 plays on
// channel 0 with running status and a note-on of velocity 0; track 2 sets a controller at
// tick 0, tied in time with track 1's program change.
Bytes reference_file() {
    // Tempo events at ticks 0 and 192, ending at tick 384: 192 ticks at 500000 us, then 192 at
    // 250000, make 1000 + 500 = 1500 ms.
    const Bytes conductor = cat({ev(0, tempo(500000)), ev(192, tempo(250000)), ev(192, kEndOfTrack)});
    // The bare {60, 0} at tick 192 reuses status 0x90, and the test expects it back as 0x90 60 0
    // at 1000 ms, not turned into a note-off.
    const Bytes melody = cat({ev(0, {0xC0, 5}), ev(96, {0x90, 60, 100}), ev(96, {60, 0}),
                              ev(96, {0x90, 64, 90}), ev(96, {0x80, 64, 0}), ev(0, kEndOfTrack)});
    // The text meta event and the system exclusive message appear nowhere in the expected events,
    // so only channel messages reach the tune.
    const Bytes other = cat({ev(0, {0xB1, 7, 99}), ev(0, {0xFF, 0x01, 3, 'a', 'b', 'c'}),
                             ev(0, {0xF0, 2, 0x7E, 0xF7}), ev(0, kEndOfTrack)});
    // Format 1, three tracks, 96 ticks a quarter note.
    return cat({header(1, 3, 96), track(conductor), track(melody), track(other)});
}

// Events from all tracks come out in one list in time order; at 0 ms track 1's program change
// comes before track 2's controller, so a tie keeps track order.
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
    // Tempo events are not in the list: six channel messages, three of them notes.
    ASSERT_EQ(tune->events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tune->events[i].ms, expected[i].ms);
        EXPECT_EQ(tune->events[i].status, expected[i].status);
        EXPECT_EQ(tune->events[i].data1, expected[i].data1);
        // A two-byte message such as the program change has data2 0.
        EXPECT_EQ(tune->events[i].data2, expected[i].data2);
    }
    // Both the conductor and the melody end at tick 384, which the tempo map puts at 1500 ms.
    EXPECT_EQ(tune->end_ms, 1500u);
}

TEST(ReadMidiTune, AcceptsWhatTheFormatAllows) {
    // 48 + 48 ticks at 96 a quarter is one quarter; with no tempo event the reader uses 500000 us,
    // so the tune lasts 500 ms.
    const Bytes one_note = cat({ev(0, {0x90, 60, 64}), ev(48, {0x80, 60, 0}), ev(48, kEndOfTrack)});
    struct Case {
        const char* name;
        Bytes file;
        uint32_t end_ms;
    };
    // In the format 2 case the second track ends at tick 192 (1000 ms), later than the first, and
    // end_ms takes that later end.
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
        // Two note events in every case; the end-of-track event is not counted.
        EXPECT_EQ(tune->events.size(), 2u);
    }
}

TEST(ReadMidiTune, RefusesEveryTruncation) {
    const Bytes file = reference_file();
    ASSERT_TRUE(read_midi_tune(file).has_value());
    // Each prefix from empty up to one byte short of the whole is refused, so no cut, even between
    // tracks or inside the last end-of-track, yields a tune.
    for (size_t n = 0; n < file.size(); ++n) {
        // A span over the first n bytes of the same buffer, so nothing is copied per cut.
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
    // Among these: a delta may take at most four bytes, a meta event ends running status, a track
    // with no duration is refused, and division 1 with tempo 0xFFFFFF turns the long delta into
    // far more than a day; the last case starts with MThd but reads " is " as its header length.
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
    // The undamaged track alone is accepted, so each refusal below comes from its one damage.
    ASSERT_TRUE(read_midi_tune(cat({header(0, 1, 96), good_track})).has_value());
    for (const Case& c : cases) {
        EXPECT_FALSE(read_midi_tune(c.file).has_value()) << c.name;
    }
}

}  // namespace
}  // namespace tunnix
