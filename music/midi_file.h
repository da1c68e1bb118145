#pragma once
// A standard MIDI file read for playing: our own reader, so that a damaged or hostile tune is
// refused here, once, and the player behind it never sees one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunnix {

// A tune, not a data dump: larger files are not read.
constexpr size_t kMaxMidiFileBytes = 16u << 20;

// A standard MIDI file, read for playing: its channel messages in time order (ties in track
// order), each at its time from the start in milliseconds by the file's tempo map, and the time
// of its end, the latest end-of-track.
struct MidiTune {
    struct Event {
        uint32_t ms;
        uint8_t status;  // 0x80 to 0xEF
        uint8_t data1;
        uint8_t data2;   // 0 for one-byte messages
    };
    std::vector<Event> events;
    uint32_t end_ms = 0;
};

// Reads bytes as a standard MIDI file, or refuses them: an "MThd" header of length 6, format 0
// to 2, at least one track, ticks per quarter note (not SMPTE) above 0; then that many "MTrk"
// chunks inside the file, each a clean run of events ending in end-of-track: variable-length
// numbers of at most 4 bytes, data bytes below 0x80, running status only after a channel
// message, meta and system-exclusive lengths inside the chunk, tempo events of 3 bytes and
// above 0. The tune must last at least 1 ms and at most a day. Bytes after the last track are
// ignored. System-exclusive messages are skipped; SMPTE time division is refused.
std::optional<MidiTune> read_midi_tune(std::span<const uint8_t> bytes);

}  // namespace tunnix
