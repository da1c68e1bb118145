/*
 * Drives TunnixForm against the fake runtime and window, checking load, input, timer ticks and
 * screen changes. A Saver builds a form from a synthetic frame sheet and chosen settings, and load
 * runs on_load. Each on_timer then draws the current sheet cell, either into the surface or handed
 * to a window that enlarges itself, repaints, yields, and only then advances the frame index
 * modulo the cell count. Pointer moves, clicks, keys and deactivation end the program through the
 * fake's ProgramEnded exception, with the pointer shown again. Geometry is in pixels at 12 twips
 * per pixel, on an 800 by 600 screen unless a test sets another size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

#include "tests/support/case_name.h"
#include "tests/support/fake_runtime.h"
#include "runtime/visible_part.h"
#include "saver/display_box.h"
#include "saver/stretch.h"
#include "saver/tunnix_form.h"
#include "settings/settings.h"
#include "synthetic_sheet.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;
using fake::ProgramEnded;

// Owns the fake runtime, the settings and the form. The form sits in an optional so it is built
// only after the sheet and settings are filled in, since construction already reads the sheet (the
// trace test sees a refused sheet reported there). w refers into rt, which is declared, and so
// initialised, before it.
struct Saver {
    FakeRuntime rt;
    Settings s;
    std::optional<TunnixForm> form;
    fake::FakeWindow& w = rt.window;

    explicit Saver(int16_t size = 0, int16_t music = 0, int16_t speed = 1) {
        rt.sheet = testing::synthetic_sheet();
        s.Size = size;
        s.Music = music;
        s.Speed = speed;
        // on_load opens the tune from this directory, as the expected media entry
        // file:C:\WINDOWS\kelvaro.mid shows.
        s.WinDir = "C:\\WINDOWS";
        form.emplace(rt, s);
    }
    void load() { form->on_load(w); }
};

// After loading: the pointer hidden, the box out of the tab order and centred at its size,
// the frame timer at its period, and the tune opened and playing from the Windows directory.
TEST(TunnixForm, LoadLeavesTheSaverReady) {
    Saver saver(0, 1);
    saver.load();
    // Loading hides the pointer once, taking the fake's display counter from 0 to -1.
    EXPECT_EQ(saver.rt.cursor_counter, -1);
    EXPECT_EQ(saver.w.tab_stops, (decltype(saver.w.tab_stops){{"VPB", false}}));
    const auto box = saver.w.box_pixels("VPB");
    // Size 0 keeps the design box of 2880 x 2160 twips, which is 240 x 180 pixels, centred on 800
    // x 600: left (800-240)/2 = 280, top (600-180)/2 = 210.
    EXPECT_EQ(std::vector<int64_t>({box.left, box.top, box.width, box.height}),
              std::vector<int64_t>({280, 210, 240, 180}));
    EXPECT_EQ(saver.w.timer_intervals, (decltype(saver.w.timer_intervals){{"Timer1", 10}}));
    EXPECT_EQ(saver.w.media, (std::vector<std::string>{"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play"}));
}

TEST(TunnixForm, SpeedSetsTheFramePeriod) {
    // The period is 10 ms per speed step, held within 10 to 110 ms: speed 6 gives 60, 0 gives 10
    // and 40 gives 110.
    for (auto [speed, ms] : {std::pair<int16_t, int32_t>{1, 10}, {6, 60}, {11, 110}, {0, 10}, {40, 110}}) {
        Saver saver(0, 0, speed);
        saver.load();
        EXPECT_EQ(saver.w.timer_intervals["Timer1"], ms) << speed;
    }
}

// A sequence of pointer reports (twips) and the report that ends the saver, if any.
struct Reports {
    const char* what;
    std::vector<std::pair<float, float>> positions;
    int ends_at;  // -1: never
};

class PointerRule : public ::testing::TestWithParam<Reports> {};

TEST_P(PointerRule, EndsOnlyOnAMoveBeyondThreeTwips) {
    Saver saver;
    saver.load();
    const auto& c = GetParam();
    for (size_t i = 0; i < c.positions.size(); ++i) {
        auto [x, y] = c.positions[i];
        // The ending report must throw, log end_now as the last runtime call, and bring the
        // display counter from -1 back to 0. Every earlier report must return normally.
        if (int(i) == c.ends_at) {
            int32_t before = saver.rt.cursor_counter;
            EXPECT_THROW(saver.form->on_pointer_move(saver.w, Buttons::None, ShiftKeys::None, x, y), ProgramEnded) << c.what;
            EXPECT_EQ(saver.rt.calls.back(), "end_now");
            EXPECT_EQ(before, -1);
            EXPECT_EQ(saver.rt.cursor_counter, 0) << "ExitSaver shows the pointer";
            return;
        }
        EXPECT_NO_THROW(saver.form->on_pointer_move(saver.w, Buttons::Left, ShiftKeys::Alt, x, y)) << c.what << " report " << i;
    }
    EXPECT_EQ(c.ends_at, -1) << c.what;
}

// A report ends the saver when either axis has moved more than 3 twips since the previous report.
// The first report, and the one after a report at (0, 0), only set the reference. Example: going
// from 1203,960 to 1203,964 moves 4 twips on y, so it ends at report 2.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PointerRule,
    ::testing::Values(
        Reports{"resting pointer", {{1200, 960}}, -1},
        Reports{"same position again and again", {{1200, 960}, {1200, 960}, {1200, 960}}, -1},
        Reports{"one pixel right at 12 twips per pixel", {{1200, 960}, {1212, 960}}, 1},
        Reports{"one pixel up at 15 twips per pixel", {{1200, 960}, {1200, 945}}, 1},
        Reports{"exactly 3 twips on one axis, less on the other", {{1200, 960}, {1203, 958}}, -1},
        Reports{"4 twips", {{1200, 960}, {1204, 960}}, 1},
        Reports{"consecutive reports, not distance from the first", {{1200, 960}, {1203, 960}, {1206, 960}, {1209, 963}}, -1},
        Reports{"a drift that then jumps", {{1200, 960}, {1203, 960}, {1203, 964}}, 2},
        Reports{"resting at the top-left corner: the next report only records",
                {{0, 0}, {5000, 4000}, {5000, 4000}}, -1},
        Reports{"after the corner, the report after the record can end",
                {{0, 0}, {5000, 4000}, {5012, 4000}}, 2},
        Reports{"large jump", {{100, 100}, {9000, 7000}}, 1},
        Reports{"back to the corner after a record", {{1200, 960}, {0, 0}}, 1},
        Reports{"first report on an edge records", {{0, 500}, {0, 500}}, -1}),
    [](const auto& info) { return case_names::from_text(info.param.what); });

// An ending report throws before it becomes the reference, so 100,100 stays in place and the
// repeat at 200,100 ends again.
TEST(TunnixForm, AnEndingReportDoesNotMoveTheReference) {
    Saver saver;
    saver.load();
    saver.form->on_pointer_move(saver.w, Buttons::None, ShiftKeys::None, 100, 100);
    EXPECT_THROW(saver.form->on_pointer_move(saver.w, Buttons::None, ShiftKeys::None, 200, 100), ProgramEnded);
    // Had the handler gone on, (200, 100) would now be the reference and this would pass.
    EXPECT_THROW(saver.form->on_pointer_move(saver.w, Buttons::None, ShiftKeys::None, 200, 100), ProgramEnded);
}

TEST(TunnixForm, ClickAndAnyKeyEnd) {
    // The key codes include 0, -1 and 255, each tried with several shift combinations; every pair
    // ends the saver and shows the pointer.
    for (int16_t key : {0, 13, 27, 32, 65, 112, 255, -1}) {
        for (int16_t shift : {0, 1, 2, 4, 7}) {
            Saver saver;
            saver.load();
            EXPECT_THROW(saver.form->on_key_down(saver.w, key, ShiftKeys(shift)), ProgramEnded);
            EXPECT_EQ(saver.rt.cursor_counter, 0);
        }
    }
    Saver saver;
    saver.load();
    EXPECT_THROW(saver.form->on_click(saver.w, "Tunnix"), ProgramEnded);
    EXPECT_EQ(saver.rt.cursor_counter, 0);
}

// Another program's window took the keys: the saver ends as input ends it, pointer shown.
TEST(TunnixForm, LosingTheActivationEndsItWithThePointerShown) {
    Saver saver;
    saver.load();
    ASSERT_EQ(saver.rt.cursor_counter, -1);
    EXPECT_THROW(saver.form->on_deactivate(saver.w), ProgramEnded);
    EXPECT_EQ(saver.rt.cursor_counter, 0);
    EXPECT_EQ(saver.rt.calls.back(), "end_now");
}

TEST(TunnixForm, TicksShowTheCellsInOrderEnlarged) {
    Saver saver(5);  // 800 x 600 at 12 twips per pixel: 520 x 390 at (140, 105)
    saver.load();
    // The sheet is loaded a second time here only to compute the expected pixels independently of
    // the form.
    auto sheet = FrameSheet::load(saver.rt.sheet, nullptr);
    ASSERT_TRUE(sheet);
    std::vector<int> drawn;
    saver.rt.on_yield = [&] {
        // Inside the yield the index has not moved on yet; find which cell is on the surface.
        const Surface& out = saver.w.surface;
        // 520 x 390 is size 5 on an 800-wide screen: a factor of 1 + 0.5 × (800/240 - 1) ≈ 2.1667
        // applied to 240 x 180.
        ASSERT_EQ(out.width, 520);
        ASSERT_EQ(out.height, 390);
        for (int k = 0; k < kCellCount; ++k) {
            // Each candidate cell is stretched afresh to 520 x 390 and compared with the window's
            // pixels; the first match is the cell shown.
            std::vector<uint32_t> expected(520 * 390);
            Stretcher st;
            st.draw(sheet->cell(k), sheet->palette(), {520, 390}, Surface{expected.data(), 520, 390, 520, 0, 0});
            if (std::equal(expected.begin(), expected.end(), saver.w.pixels.begin())) {
                drawn.push_back(k);
                EXPECT_EQ(saver.form->frame_index(), k);
                return;
            }
        }
        ADD_FAILURE() << "the surface shows no cell";
    };
    for (int tick = 0; tick < 22; ++tick) saver.form->on_timer(saver.w, "Timer1");
    std::vector<int> expected;
    // With 21 cells, the 22nd tick wraps back to cell 0.
    for (int tick = 0; tick < 22; ++tick) expected.push_back(tick % 21);
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(saver.form->frame_index(), 1);  // after 22 ticks
    EXPECT_EQ(saver.w.repaints, 22);
    EXPECT_EQ(saver.rt.yields, 22);
}

TEST(TunnixForm, AWindowThatEnlargesItselfIsGivenTheCellAndTheTargetAndNothingIsDrawnTwice) {
    Saver saver(5);  // 800 x 600 at 12 twips per pixel: 520 x 390
    saver.w.enlarges = true;
    saver.load();
    auto sheet = FrameSheet::load(saver.rt.sheet, nullptr);
    ASSERT_TRUE(sheet);
    // The fill value marks untouched pixels; any change would mean the form also stretched into
    // the surface.
    std::fill(saver.w.pixels.begin(), saver.w.pixels.end(), 0x123456u);
    for (int tick = 0; tick < 22; ++tick) {
        saver.w.calls.clear();
        saver.form->on_timer(saver.w, "Timer1");
        EXPECT_EQ(saver.w.calls, std::vector<std::string>{"show_enlarged"}) << "no repaint after it, tick " << tick;
        ASSERT_TRUE(saver.w.enlarged);
        const IndexedPicture& p = saver.w.enlarged->picture;
        // The index starts at 0 and advances once per tick, so tick n hands over cell n %
        // kCellCount.
        const CellView cell = sheet->cell(tick % kCellCount);
        // The same bytes as the cell in the sheet, not a copy that could go stale.
        EXPECT_EQ(p.top_row, cell.top_row) << tick;
        EXPECT_EQ(p.stride, cell.stride);
        EXPECT_EQ(p.width, kCellWidth);
        EXPECT_EQ(p.height, kCellHeight);
        ASSERT_NE(p.palette, nullptr);
        EXPECT_TRUE(std::equal(sheet->palette().begin(), sheet->palette().end(), p.palette));
        EXPECT_EQ(saver.w.enlarged->width, 520);
        EXPECT_EQ(saver.w.enlarged->height, 390);
    }
    // Zero repaints: handing the cell to the enlarging window takes the place of the repaint step.
    EXPECT_EQ(saver.w.repaints, 0);
    EXPECT_TRUE(std::all_of(saver.w.pixels.begin(), saver.w.pixels.end(), [](uint32_t p) { return p == 0x123456u; }))
        << "the form stretched into the surface as well";
}

TEST(TunnixForm, AfterTwentyOneTicksTheIndexIsBackAtZero) {
    Saver saver;
    saver.load();
    for (int tick = 0; tick < 21; ++tick) saver.form->on_timer(saver.w, "Timer1");
    EXPECT_EQ(saver.form->frame_index(), 0);
}

TEST(TunnixForm, EachTickDrawsThenRepaintsThenYields) {
    Saver saver;
    saver.load();
    // Clearing calls after load leaves only what the tick itself asks of the runtime.
    saver.rt.calls.clear();
    saver.rt.on_yield = [&] { saver.rt.calls.push_back("yield"); };
    saver.form->on_timer(saver.w, "Timer1");
    EXPECT_EQ(saver.rt.calls, (std::vector<std::string>{"repaint", "yield"}));
}

// A tick the window cannot show draws and puts nothing, yet the index moves on as ever; the
// first tick shown after it draws the cell the index has reached.
TEST(TunnixForm, ATickTheWindowCannotShowIsNotDrawnButTheIndexMovesOn) {
    for (const bool enlarges : {false, true}) {
        Saver saver(5);
        saver.w.enlarges = enlarges;
        saver.load();
        auto sheet = FrameSheet::load(saver.rt.sheet, nullptr);
        ASSERT_TRUE(sheet);
        std::fill(saver.w.pixels.begin(), saver.w.pixels.end(), 0x123456u);
        // With wants_frames false the form still asks every tick, counted in frame_questions, but
        // neither draws nor hands over a cell.
        saver.w.wants_frames = false;
        for (int tick = 0; tick < 25; ++tick) saver.form->on_timer(saver.w, kFrameTimer);
        EXPECT_EQ(saver.w.frame_questions, 25);
        // 25 ticks from 0 leave the index at 25 % 21 = 4, so the next shown tick draws cell 4.
        EXPECT_EQ(saver.form->frame_index(), 25 % kCellCount);
        EXPECT_EQ(saver.w.repaints, 0);
        EXPECT_FALSE(saver.w.enlarged);
        EXPECT_TRUE(std::all_of(saver.w.pixels.begin(), saver.w.pixels.end(), [](uint32_t p) { return p == 0x123456u; }))
            << "drawn while the window could not show it";

        saver.w.wants_frames = true;
        saver.form->on_timer(saver.w, kFrameTimer);
        const CellView cell = sheet->cell(25 % kCellCount);
        if (enlarges) {
            ASSERT_TRUE(saver.w.enlarged);
            EXPECT_EQ(saver.w.enlarged->picture.top_row, cell.top_row);
        } else {
            EXPECT_EQ(saver.w.repaints, 1);
            std::vector<uint32_t> expected(saver.w.pixels.size());
            Stretcher st;
            st.draw(cell, sheet->palette(), {520, 390}, Surface{expected.data(), 520, 390, 520, 0, 0});
            EXPECT_EQ(saver.w.pixels, expected);
        }
        EXPECT_EQ(saver.form->frame_index(), 26 % kCellCount);
    }
}

TEST(TunnixForm, ATickInsideTheYieldShowsTheSameCellAgain) {
    Saver saver;
    saver.load();
    int depth = 0;
    std::vector<int16_t> index_seen;
    saver.rt.on_yield = [&] {
        index_seen.push_back(saver.form->frame_index());
        // Only the first yield ticks again, so the nesting stops at depth two. Both ticks see
        // index 0 because neither has finished and advanced yet.
        if (depth++ == 0) saver.form->on_timer(saver.w, "Timer1");
    };
    saver.form->on_timer(saver.w, "Timer1");
    EXPECT_EQ(index_seen, (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(saver.form->frame_index(), 2);  // each tick advances once, as it finishes
}

TEST(TunnixForm, InputInsideTheYieldEndsTheTickThere) {
    Saver saver;
    saver.load();
    saver.rt.on_yield = [&] { saver.form->on_key_down(saver.w, 65, ShiftKeys::None); };
    EXPECT_THROW(saver.form->on_timer(saver.w, "Timer1"), ProgramEnded);
    // The exception leaves on_timer before the advance at its end, so the index stays 0.
    EXPECT_EQ(saver.form->frame_index(), 0);
}

TEST(TunnixForm, ADamagedSheetLeavesTheScreenBlackWithoutCrashing) {
    FakeRuntime rt;
    rt.sheet = testing::synthetic_sheet();
    // Truncating to 1000 bytes makes the sheet unusable. The form then skips drawing but keeps
    // ticking and advancing the index.
    rt.sheet.resize(1000);
    Settings s;
    TunnixForm form(rt, s);
    form.on_load(rt.window);
    form.on_timer(rt.window, "Timer1");
    EXPECT_EQ(rt.window.pixels.front(), 0xDEADBEEFu);  // untouched surface (black on the platforms)
    EXPECT_EQ(form.frame_index(), 1);
}

TEST(TunnixForm, NegativeFactorGivesAnEmptyBoxAndTicksRunOn) {
    Saver saver(-5);
    saver.load();
    // The cases below fit factor = 1 + size/10 × (screen width/240 - 1). Size -5 on 800 pixels
    // gives 1 - 0.5 × 2.333, below zero, which the test expects to read as 0.
    EXPECT_EQ(saver.s.ScaleFactor, 0.0f);
    EXPECT_EQ(saver.w.surface.width, 0);
    for (int tick = 0; tick < 3; ++tick) saver.form->on_timer(saver.w, "Timer1");
    EXPECT_EQ(saver.form->frame_index(), 3);
}

// The screen changes size while the saver runs: the box is laid out again from the new size,
// as the load handler lays it out, and the next tick fills it. Pixels at 12 twips per pixel.
struct ScreenChange {
    const char* name;
    int32_t from_w, from_h, to_w, to_h;
    int16_t size;
    float factor;
    int64_t left, top, width, height;  // the box on the new screen
    friend void PrintTo(const ScreenChange& c, std::ostream* os) { *os << c.name; }
};

class SaverFollowsTheScreen : public ::testing::TestWithParam<ScreenChange> {};

TEST_P(SaverFollowsTheScreen, LaysTheBoxOutAgainAndDrawsIt) {
    const ScreenChange& c = GetParam();
    Saver saver(c.size, 1);
    saver.w.screen_w_px = c.from_w;
    saver.w.screen_h_px = c.from_h;
    std::vector<std::string> after_change;
    // on_show runs inside show_modal with the form shown: one tick, then the size change, then
    // another tick.
    saver.rt.on_show = [&](Form&, fake::FakeWindow& w) {
        saver.form->on_timer(w, kFrameTimer);
        const size_t before = saver.rt.calls.size();
        saver.rt.change_screen_size(c.to_w, c.to_h);
        // The +1 drops the first call logged by the change itself. What remains must be the three
        // VPB geometry calls and nothing else.
        after_change.assign(saver.rt.calls.begin() + std::ptrdiff_t(before) + 1, saver.rt.calls.end());
        saver.form->on_timer(w, kFrameTimer);
    };
    saver.rt.show_modal(*saver.form);

    EXPECT_EQ(saver.s.ScaleFactor, c.factor);
    const auto box = saver.w.box_pixels(kDisplayBox);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.width, c.width);
    EXPECT_EQ(box.height, c.height);
    // The whole box, or its part on the new screen, drawn by the tick after the change.
    const VisiblePart v = visible_part({box.left, box.top, box.width, box.height}, c.to_w, c.to_h);
    EXPECT_EQ(saver.w.surface.width, v.width);
    EXPECT_EQ(saver.w.surface.height, v.height);
    EXPECT_TRUE(std::none_of(saver.w.pixels.begin(), saver.w.pixels.end(), [](uint32_t p) { return p == 0xDEADBEEFu; }))
        << "the tick after the change left part of the box undrawn";
    // stretch_target must derive from the factor the same width that the layout used.
    EXPECT_EQ(stretch_target(saver.s.ScaleFactor).width, c.width);
    // Only the layout is done again: the pointer stays hidden once, the tune plays on, the
    // animation goes on from where it was.
    EXPECT_EQ(after_change, (std::vector<std::string>{"geometry VPB", "geometry VPB", "geometry VPB"}));
    EXPECT_EQ(saver.rt.cursor_counter, -1);
    EXPECT_EQ(saver.w.media, (std::vector<std::string>{"file:C:\\WINDOWS\\kelvaro.mid", "Open", "Play"}));
    // Two ticks from 0: the layout change neither resets nor advances the index.
    EXPECT_EQ(saver.form->frame_index(), 2);
}

// Example: GrowSize5 on 1280 x 1024 gives a factor of 1 + 0.5 × (1280/240 - 1) = 3.1667. That
// makes a 760 x 570 box at ((1280-760)/2, (1024-570)/2) = (260, 227).
INSTANTIATE_TEST_SUITE_P(
    Cases, SaverFollowsTheScreen,
    ::testing::Values(
        ScreenChange{"GrowSize10", 800, 600, 1280, 1024, 10, 5.3333335f, 0, 32, 1280, 960},
        ScreenChange{"GrowSize5", 800, 600, 1280, 1024, 5, 3.1666667f, 260, 227, 760, 570},
        ScreenChange{"GrowSize0", 800, 600, 1280, 1024, 0, 1.0f, 520, 422, 240, 180},
        ScreenChange{"ShrinkSize5", 1280, 1024, 800, 600, 5, 2.1666665f, 140, 105, 520, 390},
        ScreenChange{"ShrinkSize0", 1280, 1024, 800, 600, 0, 1.0f, 280, 210, 240, 180},
        // Turned on its side: as wide as the narrower screen, centred in its height.
        ScreenChange{"PortraitSize10", 800, 600, 600, 800, 10, 2.5f, 0, 175, 600, 450},
        // A box larger than the new screen overhangs it equally on every side.
        ScreenChange{"ShrinkSize20", 1280, 1024, 800, 600, 20, 5.6666665f, -280, -210, 1360, 1020}),
    [](const auto& info) { return std::string(info.param.name); });

// The platforms deliver the change between events, which is inside a tick's yield too.
TEST(TunnixForm, AChangeInsideATicksYieldIsDrawnByTheNextTick) {
    Saver saver(5);
    saver.rt.on_show = [&](Form&, fake::FakeWindow& w) {
        // The yield handler clears itself before changing the size. So only the first tick's yield
        // changes the screen, and the second tick draws the new box.
        saver.rt.on_yield = [&] {
            saver.rt.on_yield = nullptr;
            saver.rt.change_screen_size(1280, 1024);
        };
        saver.form->on_timer(w, kFrameTimer);
        saver.form->on_timer(w, kFrameTimer);
    };
    saver.rt.show_modal(*saver.form);
    // 760 pixels is size 5 on a 1280-wide screen.
    EXPECT_EQ(saver.w.box_pixels(kDisplayBox).width, 760);
    EXPECT_EQ(saver.w.surface.width, 760);
    EXPECT_EQ(saver.w.surface.height, 570);
    EXPECT_TRUE(std::none_of(saver.w.pixels.begin(), saver.w.pixels.end(), [](uint32_t p) { return p == 0xDEADBEEFu; }));
    EXPECT_EQ(saver.form->frame_index(), 2);
}

// Pins the design-time table. The box is 2880 x 2160 twips, which at 12 twips per pixel is the 240
// x 180 seen after load; control 2 is the 10 ms frame timer and control 1 starts hidden.
TEST(TunnixFormTable, DesignTimeSettings) {
    EXPECT_EQ(kTunnixFormDesc.caption, "Form1");
    EXPECT_EQ(kTunnixFormDesc.frame, FormFrame::NoneMaximized);
    EXPECT_EQ(kTunnixFormDesc.back_colour, 0x000000u);
    EXPECT_FALSE(kTunnixFormDesc.key_preview);
    const ControlDesc& box = kTunnixFormControls[0];
    EXPECT_EQ(box.name, "VPB");
    EXPECT_EQ(box.rect.width, 2880);
    EXPECT_EQ(box.rect.height, 2160);
    const ControlDesc& timer = kTunnixFormControls[2];
    EXPECT_EQ(timer.interval_ms, 10);
    EXPECT_TRUE(timer.enabled);
    EXPECT_FALSE(kTunnixFormControls[1].visible);
}

}  // namespace
}  // namespace tunnix
