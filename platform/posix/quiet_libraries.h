#pragma once
// FluidSynth prints to stderr by default, and so does ALSA when it finds no sound card. The
// program prints nothing of its own accord, so both are silenced for the whole process; what
// FluidSynth reports as an error goes to the trace instead, and is counted for the thread it
// happened on, so that the player can tell a step that failed inside FluidSynth without
// saying so (an instrument whose samples could not be read, for want of memory).

namespace tunnix::posix {

// Idempotent and thread-safe; the first call does the work.
void silence_sound_libraries();

// How many errors FluidSynth has reported on the calling thread so far (once silenced).
int fluid_errors_on_this_thread();

}  // namespace tunnix::posix
