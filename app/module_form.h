#pragma once
// The saver drawn as an XScreenSaver module: the saver window's drawing, timer and music in a
// window that the daemon (or its settings dialog) owns. The daemon owns the input and the
// pointer, so nothing here hides the pointer or ends on input; the window's owner ends the
// module.
//
// The music turn: the daemon runs one copy per monitor, and only one of them plays the tune.
// A copy whose settings ask for music takes the turn (Runtime::take_music_turn) or, when
// another copy holds it, stays silent and asks again every kMusicTurnAskMs, playing from the
// moment the turn is its own: the tune comes back when the playing copy goes.

#include <cstdint>

#include "app/module_options.h"
#include "runtime/form.h"
#include "saver/tunnix_form.h"

namespace tunnix {

class Runtime;
struct Settings;

inline constexpr std::string_view kMusicTurnTimer = "MusicTurn";
inline constexpr int32_t kMusicTurnAskMs = 250;

// The settings of a module run: the settings file's, then the command line's, then WinDir.
void load_module_settings(Runtime& rt, Settings& settings, const ModuleOverrides& overrides);

class ModuleForm : public Form {
public:
    // rt's screen is the window drawn into: its size gives the layout. When the settings ask
    // for music, asks for the music turn; without it Music is 0 until the turn comes.
    ModuleForm(Runtime& rt, Settings& settings);
    // The saver's table, with the music turn's timer while the turn is awaited.
    const FormDesc& desc() const override { return *desc_; }

    void on_load(Window& w) override;
    void on_unload(Window& w, int16_t& cancel) override;
    void on_timer(Window& w, std::string_view timer) override;
    void on_media_done(Window& w, std::string_view control, int16_t code) override;
    // Clicks, keys and pointer moves keep the form's default: nothing.

    // The window drawn into has a new size (rt reports it already): the layout follows.
    void on_resize(Window& w) override;
    // This copy may now play the tune, which it was kept from when it loaded (another copy
    // played it then). Plays it when the settings ask for music.
    void on_music_turn(Window& w, int16_t music);

    int16_t frame_index() const { return saver_.frame_index(); }
    bool awaits_music_turn() const { return awaits_music_turn_; }

private:
    Runtime& rt_;
    Settings& settings_;
    TunnixForm saver_;
    bool awaits_music_turn_ = false;
    const FormDesc* desc_ = nullptr;
};

}  // namespace tunnix
