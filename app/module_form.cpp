#include "app/module_form.h"

#include "music/music.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace tunnix {

void load_module_settings(Runtime& rt, Settings& settings, const ModuleOverrides& overrides) {
    load_settings(rt, settings);
    apply_overrides(settings, overrides);
    settings.WinDir = GetWinDir(rt);
}

ModuleForm::ModuleForm(Runtime& rt, Settings& settings) : settings_(settings), saver_(rt, settings) {}

void ModuleForm::on_load(Window& w) { saver_.on_load(w); }

void ModuleForm::on_unload(Window& w, int16_t& cancel) { saver_.on_unload(w, cancel); }

void ModuleForm::on_timer(Window& w, std::string_view timer) { saver_.on_timer(w, timer); }

void ModuleForm::on_media_done(Window& w, std::string_view control, int16_t code) {
    saver_.on_media_done(w, control, code);
}

void ModuleForm::on_resize(Window& w) { saver_.on_resize(w); }

void ModuleForm::on_music_turn(Window& w, int16_t music) {
    settings_.Music = music;
    music_start(w, settings_);
}

}  // namespace tunnix
