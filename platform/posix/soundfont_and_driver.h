#pragma once
// Which SoundFont and which audio output the player uses: the first of a list that works.
// A failure is silent for the user and traced for a developer.

#include <fluidsynth.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/pulse_output.h"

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

// An audio output playing a synthesizer: our own for "pulseaudio" (pulse_output.h), one of
// FluidSynth's drivers for any other name. Empty, or stopped when it goes.
class AudioOutput {
public:
    AudioOutput() = default;
    explicit AudioOutput(fluid_audio_driver_t* driver) : driver_(driver) {}
    explicit AudioOutput(std::unique_ptr<PulseOutput> pulse) : pulse_(std::move(pulse)) {}
    ~AudioOutput();
    AudioOutput(AudioOutput&& other) noexcept;
    AudioOutput& operator=(AudioOutput&& other) noexcept;
    explicit operator bool() const { return driver_ || pulse_; }

private:
    fluid_audio_driver_t* driver_ = nullptr;
    std::unique_ptr<PulseOutput> pulse_;
};

// Starts an audio output on the first of candidates that starts; empty when none does or
// cancel is set. Reads audio.period-size and synth.sample-rate from settings.
AudioOutput start_first_audio_output(fluid_settings_t* settings, fluid_synth_t* synth,
                                     const std::vector<std::string>& candidates, const std::atomic<bool>& cancel);

}  // namespace tunnix::posix
