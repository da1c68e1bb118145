// Run mode of the 64-bit build under wine on Xvfb at 120 DPI: where the enlarged frames land,
// that they are the sheet's cells and keep changing, and which input ends the saver.

#include <gtest/gtest.h>

#include <iostream>

#include "support.h"
#include "wine_session.h"

namespace e2e {
namespace {

struct Layout {
    const char* name;
    int screen_width, screen_height;
    int size;
    Rect box;  // where the enlarged cell must appear on the screen (its visible part)
    int target_width = 0, target_height = 0;  // the stretch target, when larger than what shows
    int origin_x = 0, origin_y = 0;           // the box's pixel at the visible part's top-left
};

// The display box's worked examples at 12 twips per pixel. Size 20 (a hand-edited file) makes
// a box larger than the screen at negative coordinates; Size -2 one smaller than a cell.
const Layout kLayouts[] = {
    {"Size0_800x600", 800, 600, 0, {280, 210, 240, 180}},
    {"Size5_800x600", 800, 600, 5, {140, 105, 520, 390}},
    {"Size10_800x600", 800, 600, 10, {0, 0, 800, 600}},
    {"Size10_1280x1024", 1280, 1024, 10, {0, 32, 1280, 960}},
    {"Size20_800x600", 800, 600, 20, {0, 0, 800, 600}, 1360, 1020, 280, 210},
    {"SizeMinus2_800x600", 800, 600, -2, {336, 252, 128, 96}},
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class Saver {
public:
    Saver(int width, int height, int size, int music, Rect box, int target_width = 0, int target_height = 0,
          int origin_x = 0, int origin_y = 0)
        : box_(box) {
        session_ = std::make_unique<WineSession>(width, height);
        write_file(session_->control_ini(), "[Screen Saver.Tunnix]\r\nSize=" + std::to_string(size) +
                                                "\r\nMusic=" + std::to_string(music) + "\r\n");
        // A resting pointer in the middle of the screen, where the saver window will appear.
        session_->xdotool({"mousemove", std::to_string(width / 2), std::to_string(height / 2)});
        frames_ = std::make_unique<ExpectedFrames>(TUNNIX_FRAME_SHEET, target_width ? target_width : box.width,
                                                   target_height ? target_height : box.height, box.width,
                                                   box.height, origin_x, origin_y);
    }

    WineSession& session() { return *session_; }
    Child& process() { return process_; }
    void start() { process_ = session_->start_saver("/s"); }
    bool frames_loaded() const { return frames_->loaded(); }

    // Polls screenshots until the box shows one of the cells (other than `not_this`); returns it,
    // or -1 when the deadline passes. A screenshot taken mid-repaint simply matches no cell.
    int shown_cell(milliseconds timeout, int not_this = -1) {
        int cell = -1;
        wait_until(
            [&] {
                auto shot = session_->screenshot();
                if (!shot) return false;
                cell = frames_->match(*shot, box_);
                if (cell >= 0) last_ = std::move(*shot);
                return cell >= 0 && cell != not_this;
            },
            timeout, milliseconds(10));
        return cell >= 0 && cell != not_this ? cell : -1;
    }
    const Image& last_shot() const { return last_; }

    // Sends the input and returns how long the saver took to end, or nothing if it did not.
    std::optional<milliseconds> end_by(const std::vector<std::string>& input) {
        const auto t0 = Clock::now();
        if (!session_->xdotool(input)) return std::nullopt;
        if (!wait_exit(process_, kEndTimeout)) return std::nullopt;
        return std::chrono::duration_cast<milliseconds>(Clock::now() - t0);
    }

private:
    Rect box_;
    std::unique_ptr<WineSession> session_;
    std::unique_ptr<ExpectedFrames> frames_;
    Child process_;
    Image last_;
};

class SaverLayout : public testing::TestWithParam<Layout> {};

TEST_P(SaverLayout, ShowsTheEnlargedCellsInTheBoxOnBlack) {
    const Layout& l = GetParam();
    Saver saver(l.screen_width, l.screen_height, l.size, 0, l.box, l.target_width, l.target_height, l.origin_x,
                l.origin_y);
    ASSERT_TRUE(saver.frames_loaded()) << TUNNIX_FRAME_SHEET;
    saver.start();

    const int first = saver.shown_cell(kStartTimeout);
    ASSERT_GE(first, 0) << "no cell of the sheet appeared at " << l.box.x << "," << l.box.y << " size "
                        << l.box.width << "x" << l.box.height;
    EXPECT_EQ(non_black_outside(saver.last_shot(), l.box), 0) << "the screen around the box is not black";
    const int next = saver.shown_cell(milliseconds(5000), first);
    EXPECT_GE(next, 0) << "the picture did not change after cell " << first;
    EXPECT_TRUE(running(saver.process())) << "the saver ended by itself";

    const auto took = saver.end_by({"key", "space"});
    ASSERT_TRUE(took) << "a key did not end the saver";
    EXPECT_EQ(saver.process().exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Wine, SaverLayout, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

struct Ending {
    const char* name;
    std::vector<std::string> input;
};

const Ending kEndings[] = {
    {"OnePixelMove", {"mousemove_relative", "--", "1", "0"}},
    {"OnePixelMoveUp", {"mousemove_relative", "--", "0", "-1"}},
    {"Click", {"click", "1"}},
    {"RightClick", {"click", "3"}},
    {"Key", {"key", "x"}},
    {"KeyWithModifiers", {"key", "ctrl+shift+F5"}},
    {"AltAlone", {"key", "alt"}},
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class SaverEnding : public testing::TestWithParam<Ending> {};

TEST_P(SaverEnding, RestingPointerKeepsItInputEndsIt) {
    Saver saver(800, 600, 5, 0, {140, 105, 520, 390});
    saver.start();
    ASSERT_GE(saver.shown_cell(kStartTimeout), 0) << "the saver did not appear";
    // The pointer rests where the window came up: that report only records the position.
    EXPECT_FALSE(wait_exit(saver.process(), milliseconds(1500))) << "ended under a resting pointer";
    ASSERT_GE(saver.shown_cell(milliseconds(5000)), 0);

    const auto took = saver.end_by(GetParam().input);
    ASSERT_TRUE(took) << GetParam().name << " did not end the saver";
    EXPECT_EQ(saver.process().exit_code, 0);
    std::cout << "[ measured ] " << GetParam().name << " to exit: " << took->count() << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Wine, SaverEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(SaverWine, HeldButtonEndsItOnlyOnRelease) {
    Saver saver(800, 600, 5, 0, {140, 105, 520, 390});
    saver.start();
    ASSERT_GE(saver.shown_cell(kStartTimeout), 0);
    ASSERT_TRUE(saver.session().xdotool({"mousedown", "1"}));
    EXPECT_FALSE(wait_exit(saver.process(), milliseconds(1500))) << "a pressed button ended the saver";
    EXPECT_GE(saver.shown_cell(milliseconds(5000)), 0) << "the animation stopped while the button was held";
    ASSERT_TRUE(saver.end_by({"mouseup", "1"})) << "the release did not end the saver";
}

TEST(SaverWine, SecondCopyEndsAtOnceAndLeavesTheFirstRunning) {
    Saver saver(800, 600, 5, 0, {140, 105, 520, 390});
    saver.start();
    const int before = saver.shown_cell(kStartTimeout);
    ASSERT_GE(before, 0);

    Child second = saver.session().start_saver("/s");
    auto code = wait_exit(second, kStartTimeout);
    ASSERT_TRUE(code) << "the second copy kept running";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(running(saver.process())) << "the first copy ended too";
    EXPECT_GE(saver.shown_cell(milliseconds(5000), before), 0) << "the first copy's animation stopped";
    EXPECT_EQ(non_black_outside(saver.last_shot(), {140, 105, 520, 390}), 0) << "the second copy drew something";
    ASSERT_TRUE(saver.end_by({"key", "Escape"}));
}

TEST(SaverWine, MusicWithoutAMidiDeviceRunsOnSilently) {
    Saver saver(800, 600, 5, 1, {140, 105, 520, 390});
    // A valid one-note tune; this machine has no MIDI output for it.
    const std::string tune(
        "MThd\0\0\0\6\0\0\0\1\0\x60"
        "MTrk\0\0\0\x0c\0\x90\x3c\x40\x60\x80\x3c\x40\0\xff\x2f\0",
        14 + 8 + 12);
    write_file(saver.session().windows_dir() + "/kelvaro.mid", tune);
    saver.start();
    const int first = saver.shown_cell(kStartTimeout);
    ASSERT_GE(first, 0) << "the saver did not appear with music on";
    EXPECT_FALSE(wait_exit(saver.process(), milliseconds(2000))) << "the saver ended with music on";
    EXPECT_GE(saver.shown_cell(milliseconds(5000), first), 0) << "the animation stopped with music on";
    EXPECT_EQ(non_black_outside(saver.last_shot(), {140, 105, 520, 390}), 0) << "a message appeared";
    ASSERT_TRUE(saver.end_by({"key", "x"}));
}

TEST(SaverWine, ClosedFromOutsideEndsNormally) {
    Saver saver(800, 600, 0, 0, {280, 210, 240, 180});
    saver.start();
    ASSERT_GE(saver.shown_cell(kStartTimeout), 0);
    // taskkill without /f asks the windows to close (WM_CLOSE).
    saver.session().wine({"taskkill", "/im", "tunnix.scr"}, kEndTimeout);
    auto code = wait_exit(saver.process(), kEndTimeout);
    ASSERT_TRUE(code) << "a close request did not end the saver";
    EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace e2e
