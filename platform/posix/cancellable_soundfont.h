#pragma once
// SoundFont files that a Close can cut short. Loading General MIDI takes a second or more;
// FluidSynth's file callbacks receive only a file name, so the name handed to it carries the
// address of the device's cancel flag, and every read checks that flag.

#include <fluidsynth.h>

#include <atomic>
#include <string>

namespace tunnix::posix {

// Adds a SoundFont loader to synth (which then owns it, and tries it before its built-in ones)
// that opens only names made by cancellable_soundfont_name. False when no loader could be made.
bool add_cancellable_soundfont_loader(fluid_settings_t* settings, fluid_synth_t* synth);

// The name to pass to fluid_synth_sfload for path: once cancel is set, its open fails and a
// read under way fails within a megabyte. FluidSynth's built-in loaders cannot open such a
// name, so a cancelled load is not retried by them. cancel must outlive the load.
std::string cancellable_soundfont_name(const std::atomic<bool>& cancel, const std::string& path);

}  // namespace tunnix::posix
