#pragma once
// A small writer for standard MIDI files (format 1): tracks of timed events, written with
// running status and an end-of-track event at a chosen tick.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace make_tune {

class Track {
public:
    explicit Track(std::string_view name);

    void program(uint32_t tick, int channel, int program);
    void controller(uint32_t tick, int channel, int controller, int value);
    void note(uint32_t tick, uint32_t length, int channel, int key, int velocity);
    void tempo(uint32_t tick, uint32_t microseconds_per_quarter);
    void time_signature(uint32_t tick, int numerator, int denominator_power);
    void key_signature(uint32_t tick, int sharps, bool minor);
    void text(uint32_t tick, std::string_view text);

    // The track's chunk ("MTrk" and its data), ending at end_tick. Every event must lie at or
    // before end_tick.
    std::vector<uint8_t> chunk(uint32_t end_tick) const;

    // The tick of the last event, note-offs included.
    uint32_t last_tick() const;

private:
    struct Event {
        uint32_t tick;
        int order;     // at one tick: meta first, then note-offs, set-up messages, note-ons
        uint32_t seq;  // insertion order, so that sorting is stable and deterministic
        std::vector<uint8_t> bytes;  // status byte first (0xFF for meta events)
    };
    void add(uint32_t tick, int order, std::vector<uint8_t> bytes);

    std::vector<Event> events_;
};

// A whole file: "MThd" with format 1, the track count and ticks per quarter note, then each
// track's chunk ending at end_tick.
std::vector<uint8_t> write_file(const std::vector<Track>& tracks, uint16_t ticks_per_quarter,
                                uint32_t end_tick);

}  // namespace make_tune
