/*
 * Turns timed MIDI messages into the bytes of a standard MIDI file. Each Track call range-checks
 * its arguments, throwing std::range_error on bad values, and stores one event tagged with its
 * tick, an ordering rank and its insertion number; note adds both its on and its off event. chunk
 * sorts a copy of the events by those three keys and writes delta times, running status and a
 * closing end-of-track. write_file puts the header in front of the chunks.
 */
#include "smf_writer.h"

#include <algorithm>
#include <stdexcept>

namespace make_tune {
namespace {

// The rank settles events that share a tick. A note ending where the same key starts again is
// released before it is restruck, and program and controller messages come before the note-ons
// they should affect.
enum Order { kMeta = 0, kNoteOff = 1, kSetUp = 2, kNoteOn = 3 };

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Seven bits per byte, highest group first, with the top bit set on every byte but the last. For
// example, 480 splits into groups 3 and 96 and is written as 0x83 0x60. Four bytes hold at most 28
// bits, hence the limit.
void put_varlen(std::vector<uint8_t>& out, uint32_t v) {
    if (v > 0x0FFFFFFF) throw std::range_error("variable-length quantity too large");
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

uint8_t data7(int v) {
    if (v < 0 || v > 127) throw std::range_error("MIDI data byte out of range");
    return static_cast<uint8_t>(v);
}

// kind carries the message type in its high nibble, so adding the channel gives, for example, 0x90
// | 4 = 0x94.
uint8_t status(int kind, int channel) {
    if (channel < 0 || channel > 15) throw std::range_error("MIDI channel out of range");
    return static_cast<uint8_t>(kind | channel);
}

std::vector<uint8_t> meta(uint8_t type, std::vector<uint8_t> data) {
    std::vector<uint8_t> out{0xFF, type};
    put_varlen(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

Track::Track(std::string_view name) {
    add(0, kMeta, meta(0x03, std::vector<uint8_t>(name.begin(), name.end())));
}

void Track::add(uint32_t tick, int order, std::vector<uint8_t> bytes) {
    // seq is the count of events before this one, so it is unique and rises with each call.
    events_.push_back({tick, order, static_cast<uint32_t>(events_.size()), std::move(bytes)});
}

void Track::program(uint32_t tick, int channel, int program) {
    add(tick, kSetUp, {status(0xC0, channel), data7(program)});
}

void Track::controller(uint32_t tick, int channel, int controller, int value) {
    add(tick, kSetUp, {status(0xB0, channel), data7(controller), data7(value)});
}

void Track::note(uint32_t tick, uint32_t length, int channel, int key, int velocity) {
    if (length == 0 || velocity < 1) throw std::range_error("empty note");
    add(tick, kNoteOn, {status(0x90, channel), data7(key), data7(velocity)});
    // The note-off always has release velocity 64. Its tick must still be no later than the
    // end_tick later passed to chunk.
    add(tick + length, kNoteOff, {status(0x80, channel), data7(key), 64});
}

void Track::tempo(uint32_t tick, uint32_t us) {
    if (us == 0 || us > 0xFFFFFF) throw std::range_error("tempo out of range");
    add(tick, kMeta, meta(0x51, {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                                 static_cast<uint8_t>(us)}));
}

void Track::time_signature(uint32_t tick, int numerator, int denominator_power) {
    add(tick, kMeta, meta(0x58, {data7(numerator), data7(denominator_power), 24, 8}));
}

void Track::key_signature(uint32_t tick, int sharps, bool minor) {
    // Flats are negative counts, stored as a two's-complement byte: -2 becomes 0xFE.
    add(tick, kMeta, meta(0x59, {static_cast<uint8_t>(static_cast<int8_t>(sharps)),
                                 static_cast<uint8_t>(minor ? 1 : 0)}));
}

void Track::text(uint32_t tick, std::string_view text) {
    add(tick, kMeta, meta(0x01, std::vector<uint8_t>(text.begin(), text.end())));
}

uint32_t Track::last_tick() const {
    uint32_t last = 0;
    for (const Event& e : events_) last = std::max(last, e.tick);
    return last;
}

std::vector<uint8_t> Track::chunk(uint32_t end_tick) const {
    // The events are sorted in a copy, so chunk stays const and can be called more than once.
    std::vector<Event> sorted = events_;
    std::sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.order != b.order) return a.order < b.order;
        return a.seq < b.seq;
    });
    if (last_tick() > end_tick) throw std::range_error("event after the end of the track");

    std::vector<uint8_t> data;
    uint32_t now = 0;
    uint8_t running = 0;  // 0: no running status
    for (const Event& e : sorted) {
        // The events are sorted, so each delta is the non-negative gap from the previous event.
        put_varlen(data, e.tick - now);
        now = e.tick;
        const uint8_t st = e.bytes[0];
        if (st == 0xFF) {
            running = 0;  // a meta event cancels running status
            data.insert(data.end(), e.bytes.begin(), e.bytes.end());
        } else if (st == running) {
            data.insert(data.end(), e.bytes.begin() + 1, e.bytes.end());
        } else {
            running = st;
            data.insert(data.end(), e.bytes.begin(), e.bytes.end());
        }
    }
    // The end-of-track event sits at end_tick; its delta is zero if the last event is already
    // there.
    put_varlen(data, end_tick - now);
    data.insert(data.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> out{'M', 'T', 'r', 'k'};
    put_u32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> write_file(const std::vector<Track>& tracks, uint16_t ticks_per_quarter,
                                uint32_t end_tick) {
    // Header length 6, then format 1. The track count and ticks per quarter follow as big-endian
    // 16-bit values.
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    out.push_back(static_cast<uint8_t>(tracks.size() >> 8));
    out.push_back(static_cast<uint8_t>(tracks.size()));
    out.push_back(static_cast<uint8_t>(ticks_per_quarter >> 8));
    out.push_back(static_cast<uint8_t>(ticks_per_quarter));
    for (const Track& t : tracks) {
        std::vector<uint8_t> c = t.chunk(end_tick);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

}  // namespace make_tune
