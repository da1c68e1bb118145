/*
 * Runs ModuleForm against a fake runtime and window: Module fills a fake profile, loads the
 * settings with any command-line overrides and builds the form, and the tests then drive on_load,
 * on_resize, on_timer, on_media_done, on_music_turn and on_unload. Results are read back from what
 * the fake records: the media commands, timer intervals, the display box in pixels, the calls made
 * and the music turn's asks. The music turn tests set, before the form is built, whether another
 * copy holds the turn, since the form has settled its turn when construction ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/module_form.h"
#include "tests/support/fake_runtime.h"
#include "saver/display_box.h"
#include "settings/settings.h"
#include "synthetic_sheet.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;

// Declared in build order: rt first, then s, then w as a reference into rt, and form last; form is
// optional so it is built only once the profile is filled and the settings are loaded.
struct Module {
    FakeRuntime rt;
    Settings s;
    fake::FakeWindow& w = rt.window;
    std::optional<ModuleForm> form;

    // Profile values carry a leading space (" 3"), as in the settings file; the turn flag is set
    // first because the turn is settled during construction.
    Module(int width, int height, const ModuleOverrides& overrides = {}, bool turn_held_elsewhere = false) {
        rt.music_turn_held_elsewhere = turn_held_elsewhere;
        rt.sheet = testing::synthetic_sheet();
        w.screen_w_px = width;
        w.screen_h_px = height;
        rt.profile[{"Screen Saver.Tunnix", "Speed"}] = " 3";
        rt.profile[{"Screen Saver.Tunnix", "Size"}] = " 10";
        rt.profile[{"Screen Saver.Tunnix", "Music"}] = " 1";
        load_module_settings(rt, s, overrides);
        form.emplace(rt, s);
    }
    // The display box in whole pixels.
    fake::FakeWindow::PixelRect box() const { return w.box_pixels(kDisplayBox); }
    // The form's table entry for a control, or nothing.
    const ControlDesc* control(std::string_view name) const {
        // The pointer points into the form's own table and is valid only while form lives.
        const auto& controls = form->desc().controls;
        auto it = std::find_if(controls.begin(), controls.end(), [&](const ControlDesc& c) { return c.name == name; });
        return it == controls.end() ? nullptr : &*it;
    }
};

// The media commands that start the tune: the file, then Open, then Play.
const std::vector<std::string> kTunePlays = {"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play"};

TEST(ModuleSettings, TheCommandLineWinsOverTheFile) {
    Module plain(640, 480);
    EXPECT_EQ(plain.s.Speed, 3);
    EXPECT_EQ(plain.s.Size, 10);
    EXPECT_EQ(plain.s.Music, 1);
    // WinDir is none of the three entries put in the profile here.
    EXPECT_EQ(plain.s.WinDir, "C:\\WINDOWS");

    // Overrides hold stored values, not option numbers: --speed 4 on the command line arrives here
    // as speed 8.
    Module overridden(640, 480, {.speed = 8, .size = 4, .music = 0});
    EXPECT_EQ(overridden.s.Speed, 8);
    EXPECT_EQ(overridden.s.Size, 4);
    EXPECT_EQ(overridden.s.Music, 0);
    // The file is read, never written.
    EXPECT_TRUE(overridden.rt.profile_writes.empty());
}

TEST(ModuleForm, LaysOutInTheOwnersWindowAndFollowsItsSize) {
    Module m(480, 360);  // Size 10: the box spans the window's width
    m.form->on_load(m.w);
    EXPECT_EQ(m.box().width, 480);
    EXPECT_EQ(m.box().height, 360);
    EXPECT_EQ(m.w.timer_intervals["Timer1"], 30);

    m.w.screen_w_px = 960;
    m.w.screen_h_px = 720;
    m.form->on_resize(m.w);
    EXPECT_EQ(m.box().left, 0);
    EXPECT_EQ(m.box().top, 0);
    EXPECT_EQ(m.box().width, 960);
    EXPECT_EQ(m.box().height, 720);

    // A small preview window: the box shrinks below one cell and stays centred.
    m.w.screen_w_px = 120;
    m.w.screen_h_px = 100;
    m.form->on_resize(m.w);
    EXPECT_EQ(m.box().width, 120);
    EXPECT_EQ(m.box().height, 90);
    EXPECT_EQ(m.box().top, 5);
}

TEST(ModuleForm, InputNeverEndsIt) {
    Module m(640, 480);
    m.form->on_load(m.w);
    EXPECT_NO_THROW(m.form->on_pointer_move(m.w, Buttons::None, ShiftKeys::None, 1200, 960));
    EXPECT_NO_THROW(m.form->on_pointer_move(m.w, Buttons::None, ShiftKeys::None, 6000, 4000));
    EXPECT_NO_THROW(m.form->on_click(m.w, "Tunnix"));
    EXPECT_NO_THROW(m.form->on_key_down(m.w, 27, ShiftKeys::None));
    // Pointer moves far past the window, a click and Escape (27) leave no end_now call in the
    // runtime.
    EXPECT_EQ(std::count(m.rt.calls.begin(), m.rt.calls.end(), "end_now"), 0);
}

TEST(ModuleForm, DrawsAndPlaysAsTheSaverDoes) {
    Module m(640, 480);
    m.form->on_load(m.w);
    EXPECT_EQ(m.w.media, (std::vector<std::string>{"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play"}));
    EXPECT_EQ(m.form->frame_index(), 0);
    m.form->on_timer(m.w, kFrameTimer);
    EXPECT_EQ(m.form->frame_index(), 1);
    EXPECT_FALSE(m.w.pixels.empty());
    EXPECT_TRUE(std::none_of(m.w.pixels.begin(), m.w.pixels.end(), [](uint32_t p) { return p == 0xDEADBEEFu; }));
    // A completion with code 1 on MMControl1 starts the tune again, so the last command is Play.
    m.form->on_media_done(m.w, "MMControl1", 1);
    EXPECT_EQ(m.w.media.back(), "Play");
    int16_t cancel = 0;
    // Unload closes the tune and leaves cancel at 0.
    m.form->on_unload(m.w, cancel);
    EXPECT_EQ(m.w.media.back(), "Close");
    EXPECT_EQ(cancel, 0);
}

// A copy kept silent at load (another copy held the tune) plays once its turn comes.
TEST(ModuleForm, MusicTurnPlaysOnlyWhenMusicIsOn) {
    Module silent(640, 480);
    // Music is cleared after construction, as a copy kept silent has it; on_music_turn with 1 then
    // starts the tune.
    silent.s.Music = 0;
    silent.form->on_load(silent.w);
    EXPECT_TRUE(silent.w.media.empty());
    silent.form->on_music_turn(silent.w, 1);
    EXPECT_EQ(silent.w.media, (std::vector<std::string>{"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play"}));

    Module off(640, 480, {.music = 0});
    off.form->on_load(off.w);
    // The turn handler is given this copy's Music, which is 0 here, so nothing plays.
    off.form->on_music_turn(off.w, off.s.Music);
    EXPECT_TRUE(off.w.media.empty());
}

TEST(MusicTurn, TheFirstCopyTakesItAndPlaysAtLoad) {
    Module m(640, 480);
    EXPECT_FALSE(m.form->awaits_music_turn());
    EXPECT_TRUE(m.rt.music_turn_mine);
    // The turn was taken at construction, so the table has no turn timer.
    EXPECT_EQ(m.control(kMusicTurnTimer), nullptr);  // nothing left to ask for
    EXPECT_EQ(m.form->desc().name, "Tunnix");
    m.form->on_load(m.w);
    EXPECT_EQ(m.w.media, kTunePlays);
}

// Another copy plays: this one stays silent, asks at each tick of its turn timer, and plays
// from the tick that finds the turn free, once.
TEST(MusicTurn, ACopyThatFindsItTakenStaysSilentAndTakesOverWhenItIsFreed) {
    Module m(640, 480, {}, /*turn_held_elsewhere=*/true);
    EXPECT_TRUE(m.form->awaits_music_turn());
    // Music reads 0 while another copy holds the turn, and the turn timer is there, enabled, at
    // 250 ms.
    EXPECT_EQ(m.s.Music, 0);
    const ControlDesc* timer = m.control(kMusicTurnTimer);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->kind, ControlKind::Timer);
    EXPECT_TRUE(timer->enabled);
    EXPECT_EQ(timer->interval_ms, 250);
    ASSERT_NE(m.control(kFrameTimer), nullptr);  // the saver's own table is all there

    m.form->on_load(m.w);
    EXPECT_TRUE(m.w.media.empty());
    m.form->on_timer(m.w, kMusicTurnTimer);
    m.form->on_timer(m.w, kFrameTimer);
    EXPECT_TRUE(m.w.media.empty());
    EXPECT_EQ(m.form->frame_index(), 1);  // drawing goes on meanwhile

    // Clearing the flag stands for the playing copy going away; the next turn tick finds the turn
    // free, plays, sets Music to 1 and stops its timer with interval 0.
    m.rt.music_turn_held_elsewhere = false;  // the playing copy has gone
    m.form->on_timer(m.w, kMusicTurnTimer);
    EXPECT_EQ(m.w.media, kTunePlays);
    EXPECT_EQ(m.s.Music, 1);
    EXPECT_FALSE(m.form->awaits_music_turn());
    EXPECT_EQ(m.w.timer_intervals[std::string(kMusicTurnTimer)], 0);  // stopped

    // A tick delivered after the timer stopped must not ask again or restart the tune.
    const int asks = m.rt.music_turn_asks;
    m.form->on_timer(m.w, kMusicTurnTimer);  // a tick already queued
    EXPECT_EQ(m.rt.music_turn_asks, asks);
    EXPECT_EQ(m.w.media, kTunePlays);
}

TEST(MusicTurn, IsNeverAskedForWithoutMusic) {
    struct Case {
        const char* what;
        const char* file_music;
        ModuleOverrides overrides;
    };
    // Music off in the file, or off by --no-music over a file that says on; either way the turn is
    // held elsewhere and a turn tick comes, yet the turn is never asked for.
    for (const Case& c : {Case{"the file says no", " 0", {}}, Case{"--no-music", " 1", {.music = 0}}}) {
        FakeRuntime rt;
        rt.sheet = testing::synthetic_sheet();
        rt.music_turn_held_elsewhere = true;
        rt.profile[{"Screen Saver.Tunnix", "Music"}] = c.file_music;
        Settings s;
        load_module_settings(rt, s, c.overrides);
        ModuleForm form(rt, s);
        form.on_load(rt.window);
        form.on_timer(rt.window, kMusicTurnTimer);
        EXPECT_EQ(rt.music_turn_asks, 0) << c.what;
        EXPECT_FALSE(form.awaits_music_turn()) << c.what;
        EXPECT_TRUE(rt.window.media.empty()) << c.what;
    }
}

}  // namespace
}  // namespace tunnix
