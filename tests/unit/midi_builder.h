/*
 * Pieces are plain byte vectors joined by cat: header and track wrap their contents in chunks with
 * a four-letter tag and a big-endian length, and ev puts an event's variable-length delta time
 * before its bytes, so a whole file is cat of one header and its tracks.
 */
#pragma once
// Standard MIDI files built byte by byte, for the reader's and the player's tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tunnix::test::midi {

using Bytes = std::vector<uint8_t>;

// Seven bits a byte, the most significant group first, with the high bit set on all but the last
// byte: 200 becomes 0x81 0x48, and 0 becomes a single 0x00.
inline Bytes varlen(uint32_t v) {
    Bytes out{static_cast<uint8_t>(v & 0x7F)};
    while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The n lowest bytes of v, most significant first: be(6, 4) gives 00 00 00 06.
inline Bytes be(uint32_t v, int n) {
    Bytes out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// The length field is 6, the size of the three 16-bit fields after it.
inline Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
    return cat({{'M', 'T', 'h', 'd'}, be(6, 4), be(format, 2), be(tracks, 2), be(division, 2)});
}

// The length counts only the event bytes, not the tag or the length field.
inline Bytes track(const Bytes& events) {
    return cat({{'M', 'T', 'r', 'k'}, be(static_cast<uint32_t>(events.size()), 4), events});
}

// An event: its delta time, then its bytes.
inline Bytes ev(uint32_t delta, Bytes raw) { return cat({varlen(delta), raw}); }

// Set Tempo meta event: microseconds per quarter note in three bytes, so bits above the 24th are
// dropped.
inline Bytes tempo(uint32_t us) { return {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}; }
// End-of-track meta event with a length of 0.
inline const Bytes kEndOfTrack = {0xFF, 0x2F, 0x00};

}  // namespace tunnix::test::midi
