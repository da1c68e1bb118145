/*
 * Checks the tune's start, its path, its replay on completion and the saver form's media handling
 * against FakeRuntime, whose window records each media command as a string, in order. music_start
 * sends the file, Open and Play only when Settings::Music is exactly 1, and music_path joins
 * WinDir and the file name with a backslash, unchanged. music_done replays only on code 1.
 * SaverWithMusic builds a TunnixForm over a synthetic sheet and loads it, so the form's
 * completion, unload and key handlers can be driven as the saver drives them.
 */
#include <gtest/gtest.h>

#include "music/music.h"
#include "tests/support/fake_runtime.h"
#include "saver/tunnix_form.h"
#include "settings/settings.h"
#include "synthetic_sheet.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;
using fake::ProgramEnded;

// Every value but 1, including negative ones and the 16-bit maximum, leaves the window with no
// media command at all.
TEST(MusicStart, OnlyWhenMusicIsExactlyOne) {
    for (int16_t music : {int16_t(0), int16_t(2), int16_t(-1), int16_t(32767)}) {
        FakeRuntime rt;
        Settings s;
        s.Music = music;
        music_start(rt.window, s);
        EXPECT_TRUE(rt.window.media.empty()) << music;
    }
    FakeRuntime rt;
    Settings s;
    s.Music = 1;
    s.WinDir = "C:\\WINDOWS";
    music_start(rt.window, s);
    EXPECT_EQ(rt.window.media, (std::vector<std::string>{"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play"}));
}

TEST(MusicStart, AppendsTheFileNameWithoutNormalisingThePath) {
    struct Case {
        const char *windir, *path;
    };
    // A WinDir ending in a backslash gives two backslashes in a row, and an empty one gives a name
    // with a leading backslash: nothing is dropped or converted.
    for (const Case& c : {Case{"C:\\WINDOWS", "C:\\WINDOWS\\kelvaro.mid"}, Case{"C:\\", "C:\\\\kelvaro.mid"},
                          Case{"", "\\kelvaro.mid"}, Case{"/home/u/.config/tunnix", "/home/u/.config/tunnix\\kelvaro.mid"}}) {
        Settings s;
        s.WinDir = c.windir;
        EXPECT_EQ(music_path(s), c.path);
    }
}

TEST(MusicDone, CodeOnePlaysAgainAndAnyOtherDoesNothing) {
    for (int16_t code : {int16_t(1), int16_t(2), int16_t(4), int16_t(8), int16_t(0), int16_t(-1)}) {
        FakeRuntime rt;
        music_done(rt.window, code);
        EXPECT_EQ(rt.window.media, code == 1 ? std::vector<std::string>{"Play"} : std::vector<std::string>{}) << code;
    }
}

struct SaverWithMusic {
    FakeRuntime rt;
    Settings s;
    TunnixForm form;
    // The comma operator puts the synthetic sheet in rt before the form is built from it. Music
    // and WinDir are set after construction but before on_load, which is where they must take
    // effect.
    explicit SaverWithMusic(int16_t music) : rt(), s(), form((rt.sheet = testing::synthetic_sheet(), rt), s) {
        s.Music = music;
        s.WinDir = "C:\\WINDOWS";
        form.on_load(rt.window);
    }
};

TEST(SaverMusic, TheTuneLoopsThroughTheCompletionHandler) {
    SaverWithMusic saver(1);
    for (int i = 0; i < 3; ++i) saver.form.on_media_done(saver.rt.window, "MMControl1", 1);
    // Three code-1 completions add three Plays after the first. Code 2 adds nothing, and no later
    // Play follows.
    saver.form.on_media_done(saver.rt.window, "MMControl1", 2);  // cut short: silent from here on
    EXPECT_EQ(saver.rt.window.media, (std::vector<std::string>{"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play",
                                                               "Play", "Play", "Play"}));
}

TEST(SaverMusic, UnloadClosesWhetherOrNotMusicWasStarted) {
    for (int16_t music : {int16_t(1), int16_t(0), int16_t(2)}) {
        SaverWithMusic saver(music);
        int16_t cancel = 0;
        saver.form.on_unload(saver.rt.window, cancel);
        EXPECT_EQ(saver.rt.window.media.back(), "Close") << music;
        EXPECT_EQ(cancel, 0);
    }
}

TEST(SaverMusic, ExitSaverSendsNoClose) {
    SaverWithMusic saver(1);
    // Key 32 ends the program through ProgramEnded, and no Close is sent before it.
    EXPECT_THROW(saver.form.on_key_down(saver.rt.window, 32, ShiftKeys::None), ProgramEnded);
    EXPECT_EQ(std::count(saver.rt.window.media.begin(), saver.rt.window.media.end(), "Close"), 0);
}

}  // namespace
}  // namespace tunnix
