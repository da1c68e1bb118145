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

struct Module {
    FakeRuntime rt;
    Settings s;
    fake::FakeWindow& w = rt.window;
    std::optional<ModuleForm> form;

    Module(int width, int height, const ModuleOverrides& overrides = {}) {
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
};

TEST(ModuleSettings, TheCommandLineWinsOverTheFile) {
    Module plain(640, 480);
    EXPECT_EQ(plain.s.Speed, 3);
    EXPECT_EQ(plain.s.Size, 10);
    EXPECT_EQ(plain.s.Music, 1);
    EXPECT_EQ(plain.s.WinDir, "C:\\WINDOWS");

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
    m.form->on_media_done(m.w, "MMControl1", 1);
    EXPECT_EQ(m.w.media.back(), "Play");
    int16_t cancel = 0;
    m.form->on_unload(m.w, cancel);
    EXPECT_EQ(m.w.media.back(), "Close");
    EXPECT_EQ(cancel, 0);
}

// A copy kept silent at load (another copy held the tune) plays once its turn comes.
TEST(ModuleForm, MusicTurnPlaysOnlyWhenMusicIsOn) {
    Module silent(640, 480);
    silent.s.Music = 0;
    silent.form->on_load(silent.w);
    EXPECT_TRUE(silent.w.media.empty());
    silent.form->on_music_turn(silent.w, 1);
    EXPECT_EQ(silent.w.media, (std::vector<std::string>{"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play"}));

    Module off(640, 480, {.music = 0});
    off.form->on_load(off.w);
    off.form->on_music_turn(off.w, off.s.Music);
    EXPECT_TRUE(off.w.media.empty());
}

}  // namespace
}  // namespace tunnix
