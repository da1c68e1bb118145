#include "saver/tunnix_form.h"

#include <cmath>
#include <string>

#include "pointer/pointer.h"
#include "music/music.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"
#include "saver/display_box.h"
#include "settings/settings.h"

namespace tunnix {

namespace {
ControlDesc display_box() {
    ControlDesc c{ControlKind::PictureBox, kDisplayBox, {0, 0, 2880, 2160}, {}, 0};
    c.back_colour = 0x000000;
    return c;
}
ControlDesc media_control() {
    ControlDesc c{ControlKind::MediaControl, kMediaControl, {0, 120, 2832, 372}, {}, 1, kDisplayBox};
    c.visible = false;
    c.tab_stop = false;
    return c;
}
ControlDesc frame_timer() {
    ControlDesc c{ControlKind::Timer, kFrameTimer};
    c.interval_ms = kTickMs;
    c.enabled = true;
    return c;
}
ControlDesc picture_clip() {
    ControlDesc c{ControlKind::PictureClip, "Tunnix1"};
    c.visible = false;
    return c;
}
}  // namespace

const std::array<ControlDesc, 4> kTunnixFormControls = {display_box(), media_control(), frame_timer(),
                                                        picture_clip()};

const FormDesc kTunnixFormDesc{
    .name = "Tunnix",
    .caption = "Form1",
    .frame = FormFrame::NoneMaximized,
    .back_colour = 0x000000,
    .controls = kTunnixFormControls,
};

TunnixForm::TunnixForm(Runtime& rt, Settings& settings) : rt_(rt), settings_(settings) {
    // The sheet is checked once; a damaged one leaves the screen black rather than read wrong.
    std::string why;
    sheet_ = FrameSheet::load(rt.frame_sheet_bytes(), &why);
    if (!sheet_) trace(why);
}

void TunnixForm::on_load(Window& w) {
    HideMouse(rt_);
    // The display box never takes the focus, so every key reaches the window.
    w.set_tab_stop(kDisplayBox, false);
    display_box_layout(rt_, w, settings_);
    w.set_timer_interval(kFrameTimer, frame_period_ms(settings_.Speed));
    music_start(w, settings_);
}

void TunnixForm::on_unload(Window& w, int16_t&) { music_close(w); }

void TunnixForm::on_click(Window&, std::string_view) { ExitSaver(rt_); }

void TunnixForm::on_key_down(Window&, int16_t, ShiftKeys) { ExitSaver(rt_); }

void TunnixForm::on_deactivate(Window&) { ExitSaver(rt_); }

void TunnixForm::on_pointer_move(Window&, Buttons, ShiftKeys, float x, float y) {
    // The first report (and any while the recorded position is the top-left corner) only
    // records where the pointer rests.
    if (OldX == 0 && OldY == 0) {
        OldX = x;
        OldY = y;
    }
    if (std::fabs(OldX - x) > kPointerSlackTwips || std::fabs(OldY - y) > kPointerSlackTwips) ExitSaver(rt_);
    OldX = x;
    OldY = y;
}

void TunnixForm::on_timer(Window& w, std::string_view) {
    // A picture the display cannot show (too soon after the last, or the display off) is not
    // drawn; the index moves on all the same.
    if (!w.frame_wanted(kDisplayBox)) {
        FrameIndex = static_cast<int16_t>((FrameIndex + 1) % kCellCount);
        return;
    }
    bool shown = false;
    if (sheet_) {
        const CellView cell = sheet_->cell(FrameIndex);
        const TargetSize target = stretch_target(settings_.ScaleFactor);
        shown = w.show_enlarged(kDisplayBox, {cell.top_row, cell.stride, cell.width, cell.height, sheet_->palette().data()},
                                target.width, target.height);
        if (!shown) stretcher_.draw(cell, sheet_->palette(), target, w.picture_surface(kDisplayBox));
    }
    if (!shown) w.repaint(kDisplayBox);
    rt_.yield();
    // A tick run inside the yield shows the same cell again: the index moves only here.
    FrameIndex = static_cast<int16_t>((FrameIndex + 1) % kCellCount);
}

void TunnixForm::on_resize(Window& w) { display_box_layout(rt_, w, settings_); }

void TunnixForm::on_media_done(Window& w, std::string_view, int16_t code) { music_done(w, code); }

}  // namespace tunnix
