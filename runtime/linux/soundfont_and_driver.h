#pragma once
// Which SoundFont and which audio output the player uses: the first of a list that works.
// A failure is silent for the user and traced for a developer.

#include <fluidsynth.h>

#include <atomic>
#include <string>
#include <vector>

namespace tunnix::posix {

// given, or when it is empty Debian's General MIDI SoundFonts in /usr/share/sounds/sf2
// (FluidR3_GM.sf2, default-GM.sf2, then any other *.sf2 by name), then any *.sf2 in
// /usr/share/soundfonts.
std::vector<std::string> soundfont_candidates(const std::vector<std::string>& given);

// given, or when it is empty: pulseaudio, pipewire, alsa, jack, oss, sdl2.
std::vector<std::string> audio_driver_candidates(const std::vector<std::string>& given);

// Loads the first of candidates that loads, through the cancellable loader (which synth must
// have), and returns its id; FLUID_FAILED when none loads or cancel is set. No channel has an
// instrument selected afterwards: the caller selects the ones it needs.
int load_first_soundfont(fluid_synth_t* synth, const std::vector<std::string>& candidates,
                         const std::atomic<bool>& cancel);

// Starts an audio output on the first of candidates that starts; null when none does or
// cancel is set.
fluid_audio_driver_t* start_first_audio_driver(fluid_settings_t* settings, fluid_synth_t* synth,
                                               const std::vector<std::string>& candidates,
                                               const std::atomic<bool>& cancel);

}  // namespace tunnix::posix
