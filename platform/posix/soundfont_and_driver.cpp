/*
 * Chooses the SoundFont and the audio output from lists of candidates. The candidate functions
 * return the caller's list when it is not empty, otherwise built-in defaults. The load and start
 * functions walk a list in order, check cancel before each try and stop at the first entry that
 * works. AudioOutput owns either a FluidSynth driver or a PulseOutput and stops it when destroyed.
 * A whole list failing is traced unless cancel was set.
 */
#include "platform/posix/soundfont_and_driver.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/posix/cancellable_soundfont.h"
#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// Gives the files in dir, without recursing, whose extension is exactly ".sf2", sorted by path; an
// error stops the scan, so a missing folder gives nothing.
std::vector<std::string> sf2_files_in(const char* dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".sf2") found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Comma-separated for the trace line; an empty list reads "nothing".
std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) return "nothing";
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace

std::vector<std::string> soundfont_candidates(const std::vector<std::string>& given) {
    if (!given.empty()) return given;
    std::vector<std::string> list = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                     "/usr/share/sounds/sf2/default-GM.sf2"};
    for (const char* dir : {"/usr/share/sounds/sf2", "/usr/share/soundfonts"}) {
        for (std::string& f : sf2_files_in(dir)) {
            // Skips paths already in the list, so the two named defaults that the scan also finds
            // are tried only once.
            if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(std::move(f));
        }
    }
    return list;
}

std::vector<std::string> audio_driver_candidates(const std::vector<std::string>& given) {
    if (!given.empty()) return given;
    return {"pulseaudio", "pipewire", "alsa", "jack", "oss", "sdl2"};
}

int load_first_soundfont(fluid_synth_t* synth, const std::vector<std::string>& candidates,
                         const std::atomic<bool>& cancel) {
    for (const std::string& path : candidates) {
        if (cancel.load()) return FLUID_FAILED;
        // No instrument is selected: with dynamic sample loading, that would read the piano's
        // samples for every channel, tune or not.
        const int id = fluid_synth_sfload(synth, cancellable_soundfont_name(cancel, path).c_str(), 0);
        // A load that succeeds after cancel was set still returns FLUID_FAILED.
        if (id != FLUID_FAILED) return cancel.load() ? FLUID_FAILED : id;
    }
    // A load cut short by Close is no failure.
    if (!cancel.load()) trace("music: no SoundFont could be loaded; tried " + joined(candidates));
    return FLUID_FAILED;
}

AudioOutput::~AudioOutput() {
    // Each owned output is stopped: the PulseOutput through its unique_ptr, the FluidSynth driver
    // through delete_fluid_audio_driver.
    pulse_.reset();
    if (driver_) delete_fluid_audio_driver(driver_);
}

AudioOutput::AudioOutput(AudioOutput&& other) noexcept
    : driver_(std::exchange(other.driver_, nullptr)), pulse_(std::move(other.pulse_)) {}

AudioOutput& AudioOutput::operator=(AudioOutput&& other) noexcept {
    if (this != &other) {
        // The outputs this object held move into gone, which stops them when the block ends, after
        // the new ones have been taken from other.
        AudioOutput gone(std::move(*this));
        driver_ = std::exchange(other.driver_, nullptr);
        pulse_ = std::move(other.pulse_);
    }
    return *this;
}

AudioOutput start_first_audio_output(fluid_settings_t* settings, fluid_synth_t* synth,
                                     const std::vector<std::string>& candidates, const std::atomic<bool>& cancel) {
    for (const std::string& name : candidates) {
        if (cancel.load()) return {};
        if (name == "pulseaudio") {
            int period = 0;
            double rate = 0;
            // The Pulse output is given FluidSynth's own period size and sample rate.
            fluid_settings_getint(settings, "audio.period-size", &period);
            fluid_settings_getnum(settings, "synth.sample-rate", &rate);
            if (auto pulse = PulseOutput::start(synth, period, static_cast<int>(rate))) return AudioOutput(std::move(pulse));
            // When Pulse fails to start, the next name is tried, and audio.driver is left
            // untouched.
            continue;
        }
        // A name that FluidSynth refuses as audio.driver is skipped.
        if (fluid_settings_setstr(settings, "audio.driver", name.c_str()) != FLUID_OK) continue;
        if (fluid_audio_driver_t* driver = new_fluid_audio_driver(settings, synth)) return AudioOutput(driver);
    }
    if (!cancel.load()) trace("music: no audio output could start; tried " + joined(candidates));
    return {};
}

}  // namespace tunnix::posix
