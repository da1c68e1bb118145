#include "music/midi_file.h"

#include <algorithm>

namespace tunnix {
namespace {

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

}  // namespace tunnix
