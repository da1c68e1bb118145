#pragma once
// The media control on Linux: "Open", "Play" and "Close" on a MIDI file, played through
// libfluidsynth with a General MIDI SoundFont, with a completion code posted when a "Play" has
// played the tune to its end. No Qt here, so that tests and fuzzers can use it on its own.
//
// Provides:
//  - Open: picks the tune's file (the one asked for, or the packaged copy when the user's
//    folder has none: choose_tune_file), reads it and parses it with our own reader
//    (tune_file.h, music/midi_file.h); a file that is missing, not MIDI or damaged leaves the
//    control closed, and FluidSynth never sees it. The synthesizer's start and the audio
//    output's run on a worker thread, so Open returns at once.
//  - Memory: only the samples of the instruments the tune selects are read (FluidSynth's
//    dynamic sample loading), a few MB instead of the 142 MB of FluidR3_GM. The worker
//    selects the tune's instruments on spare channels before the output starts, so their
//    samples are read there, not on the audio thread, and stay loaded from pass to pass.
//    When FluidSynth cannot read them (no memory for them), the music stays silent rather
//    than playing with instruments missing.
//  - Play: returns at once; playback starts as soon as the device is ready. The tune's events
//    go to the synthesizer through FluidSynth's sequencer, clocked by the rendered samples, a
//    second or so ahead. At the tune's end (its last end-of-track) post_completion(1) is called
//    once. "Play" after that end plays from the beginning, while the last notes still ring.
//    "Play" while the tune is playing is ignored: it plays on, and its end posts one completion.
//  - Close: returns within a few tens of milliseconds whatever the audio server does. It
//    stops the worker, cuts a SoundFont read short and waits briefly for the worker to free
//    everything; a worker held up by the audio server (stopped, or a socket that never
//    answers) is left behind to finish on its own, with what it uses kept alive by shared
//    ownership; the trace says when one is left behind and again when it has ended. After
//    Close returns no completion is posted.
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
    // Where the packaged tune is looked for when the file asked for is missing. Empty: the
    // folder beside the program (packaged_tune_folder).
    std::string packaged_tune_folder;
};

class FluidMedia {
public:
    using Options = FluidMediaOptions;

    // post_completion is called from a worker thread; the Qt layer turns it into an event on
    // the UI thread. It must return without waiting for the UI thread, which may be in Close,
    // and must not destroy this object. It is never called once Close has returned, though a
    // worker left behind may still hold (and at last destroy) a copy of it.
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
    struct Device;  // an open device, shared with its worker thread

    void open();
    void play();
    void close() noexcept;

    std::function<void(int16_t)> post_completion_;
    Options options_;
    std::string file_name_;
    std::shared_ptr<Device> device_;
};

}  // namespace tunnix::posix
