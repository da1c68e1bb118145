#include "music/music.h"

#include "runtime/runtime.h"
#include "settings/settings.h"

namespace tunnix {

// Directly appended: a WinDir that already ends in "\" gives two in a row, as the system
// accepts such paths.
std::string music_path(const Settings& s) { return s.WinDir + kTuneFile; }

void music_start(Window& w, const Settings& s) {
    if (s.Music != 1) return;
    w.set_media_file_name(kMediaControl, music_path(s));
    w.media_command(kMediaControl, MediaCommand::Open);
    w.media_command(kMediaControl, MediaCommand::Play);  // even when Open failed: the control just fails again
}

// Every Play that reaches the end reports 1 and starts the next, so the tune loops.
void music_done(Window& w, int16_t code) {
    if (code == 1) w.media_command(kMediaControl, MediaCommand::Play);
}

void music_close(Window& w) { w.media_command(kMediaControl, MediaCommand::Close); }

}  // namespace tunnix
