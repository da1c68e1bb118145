#pragma once
// The saver drawn as an XScreenSaver module: the saver window's drawing, timer and music in a
// window that the daemon (or its settings dialog) owns. The daemon owns the input and the
// pointer, so nothing here hides the pointer or ends on input; the window's owner ends the
// module.

#include "app/module_options.h"
#include "runtime/form.h"
#include "saver/tunnix_form.h"

namespace tunnix {

class Runtime;
struct Settings;

// The settings of a module run: the settings file's, then the command line's, then WinDir.
void load_module_settings(Runtime& rt, Settings& settings, const ModuleOverrides& overrides);

class ModuleForm : public Form {
public:
    // rt's screen is the window drawn into: its size gives the layout.
    ModuleForm(Runtime& rt, Settings& settings);
    const FormDesc& desc() const override { return saver_.desc(); }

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

private:
    Settings& settings_;
    TunnixForm saver_;
};

}  // namespace tunnix
