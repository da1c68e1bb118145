#pragma once
// FluidSynth prints to stderr by default, and so does ALSA when it finds no sound card. The
// program prints nothing of its own accord, so both are silenced for the whole process.

namespace tunnix::posix {

// Idempotent and thread-safe; the first call does the work.
void silence_sound_libraries();

}  // namespace tunnix::posix
