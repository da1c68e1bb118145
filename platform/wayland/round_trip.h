#pragma once
// A round trip to the compositor that gives up: libwayland's own waits for ever, so a
// compositor that accepts the connection and never answers would hold the start for ever.

#include <chrono>

struct wl_display;

namespace tunnix::wayland {

enum class Answer {
    Answered,  // everything asked before it has been answered and dispatched
    Silent,    // no answer within the time given
    Gone,      // the connection failed
};

Answer round_trip(wl_display* display, std::chrono::milliseconds within);

// What the start waits for each of its round trips: a busy compositor answers in milliseconds.
inline constexpr std::chrono::milliseconds kStartAnswerTime{5000};

}  // namespace tunnix::wayland
