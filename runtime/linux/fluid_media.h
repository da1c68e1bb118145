#pragma once
// The media control on Linux: "Open", "Play" and "Close" on a MIDI file, played through
// libfluidsynth with a General MIDI SoundFont, with a completion code posted when a "Play" has
// played the tune to its end. No Qt here, so that tests and fuzzers can use it on its own.
//
// Provides:
//  - Open: reads the file and parses it with our own reader (tune_file.h, music/midi_file.h); a
//    file that is missing, not MIDI or damaged leaves the control closed, and FluidSynth never
//    sees it. The SoundFont load (FluidR3_GM: some 150 MB, 0.6 to 1.3 s here) and the audio
//    output's start run on a worker thread, so Open returns at once.
//  - Play: returns at once; playback starts as soon as the device is ready. The tune's events
//    go to the synthesizer through FluidSynth's sequencer, clocked by the rendered samples, a
//    second or so ahead. At the tune's end (its last end-of-track) post_completion(1) is called
//    once. "Play" after that end plays from the beginning, while the last notes still ring.
//    "Play" while the tune is playing is ignored: it plays on, and its end posts one completion.
//  - Close: stops and frees everything and joins the worker. A SoundFont load still running is
//    cut short. After Close returns no completion is posted.
//  - Silence: FluidSynth's log functions and ALSA's error messages are turned off for the
//    whole process (quiet_libraries.h); why a tune, SoundFont or output failed goes to the
//    trace (runtime/trace.h) instead.
// Lacks:
//  - FluidSynth's own MIDI file player: since 2.3.1 it reports its end only after every voice
//    has died plus two seconds, which would leave a gap at each repeat.
//  - System-exclusive messages (skipped), SMPTE time division (refused), completion codes other
//    than 1 (a "Play" cut short by Close posts nothing), pause, seek, volume.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/media_command.h"

namespace tunnix::posix {

struct FluidMediaOptions {
    // SoundFonts to try, in order. Empty: Debian's (soundfont_candidates).
    std::vector<std::string> soundfonts;
    // FluidSynth audio drivers to try, in order. Empty: audio_driver_candidates.
    std::vector<std::string> audio_drivers;
    // The file the "file" driver writes (its extension picks the format, e.g. ".wav").
    std::string audio_file;
};

class FluidMedia {
public:
    using Options = FluidMediaOptions;

    // post_completion is called from a worker thread; the Qt layer turns it into an event on
    // the UI thread. It must return without waiting for the UI thread, which may be in Close,
    // and must not destroy this object.
    explicit FluidMedia(std::function<void(int16_t code)> post_completion, Options opts = {});
    ~FluidMedia();  // same as Close
    FluidMedia(const FluidMedia&) = delete;
    FluidMedia& operator=(const FluidMedia&) = delete;

    // '\' in the path is read as a separator ('/').
    void set_file_name(std::string_view path);
    // Never throws, never reports. Open on an open device closes it first. Call from one
    // thread (the UI thread).
    void command(MediaCommand cmd);

private:
    struct Device;  // an open device and its worker thread

    void open();
    void play();
    void close() noexcept;

    std::function<void(int16_t)> post_completion_;
    Options options_;
    std::string file_name_;
    std::unique_ptr<Device> device_;
};

}  // namespace tunnix::posix
