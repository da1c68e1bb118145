/*
 * Runs the saver's form inside a window that another program owns, and passes each event on to it
 * except the music turn's timer. The constructor decides once whether this copy must wait for the
 * music turn. If it must, Music is set to 0 and the saver's controls are shown with an added
 * timer. That timer's ticks ask for the turn until on_timer gets it, stops asking and starts the
 * tune through on_music_turn.
 */
#include "app/module_form.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>

#include "music/music.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace tunnix {

namespace {

// Made on first use: kTunnixFormControls is itself made while the program starts.
const FormDesc& desc_awaiting_music_turn() {
    static const auto controls = [] {
        // The array has one slot more than the saver's controls: the copy fills every slot but the
        // last, and the timer takes the last.
        std::array<ControlDesc, std::tuple_size_v<std::decay_t<decltype(kTunnixFormControls)>> + 1> all{};
        std::copy(kTunnixFormControls.begin(), kTunnixFormControls.end(), all.begin());
        ControlDesc turn{ControlKind::Timer, kMusicTurnTimer};
        turn.interval_ms = kMusicTurnAskMs;
        turn.enabled = true;
        all.back() = turn;
        return all;
    }();
    static const FormDesc desc = [] {
        FormDesc d = kTunnixFormDesc;
        d.controls = controls;
        return d;
    }();
    return desc;
}

}  // namespace

void load_module_settings(Runtime& rt, Settings& settings, const ModuleOverrides& overrides) {
    load_settings(rt, settings);
    apply_overrides(settings, overrides);
    settings.WinDir = GetWinDir(rt);
}

ModuleForm::ModuleForm(Runtime& rt, Settings& settings) : rt_(rt), settings_(settings), saver_(rt, settings) {
    // Only Music == 1 asks for the turn. When the turn is free, this copy plays as the saver alone
    // would, with the saver's own table.
    if (settings_.Music == 1 && !rt_.take_music_turn()) {
        settings_.Music = 0;  // another copy plays it
        awaits_music_turn_ = true;
    }
    // Fixed for the window's life: the layer builds its timers from it once.
    desc_ = awaits_music_turn_ ? &desc_awaiting_music_turn() : &saver_.desc();
}

void ModuleForm::on_load(Window& w) { saver_.on_load(w); }

void ModuleForm::on_unload(Window& w, int16_t& cancel) { saver_.on_unload(w, cancel); }

void ModuleForm::on_timer(Window& w, std::string_view timer) {
    if (timer != kMusicTurnTimer) {
        saver_.on_timer(w, timer);
        return;
    }
    if (!awaits_music_turn_ || !rt_.take_music_turn()) return;
    // The flag is cleared before the timer is touched, so any tick that still arrives returns at
    // the check above.
    awaits_music_turn_ = false;
    w.set_timer_interval(kMusicTurnTimer, 0);
    // The value is 1 because only a copy whose settings had Music == 1 ever waits for the turn.
    on_music_turn(w, 1);
}

void ModuleForm::on_media_done(Window& w, std::string_view control, int16_t code) {
    saver_.on_media_done(w, control, code);
}

void ModuleForm::on_resize(Window& w) { saver_.on_resize(w); }

void ModuleForm::on_music_turn(Window& w, int16_t music) {
    settings_.Music = music;
    music_start(w, settings_);
}

}  // namespace tunnix
