// The Linux program on GNOME's and KDE's own compositors, headless, each with two monitors:
// GNOME Shell (Mutter, no layer shell: the saver's own full-screen windows) and KWin (the layer
// shell). Seen through the compositors' own screenshot interfaces, driven through their remote
// input, as a user's session would be.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "ini.h"
#include "wayland_session.h"

namespace tunnix::e2e {
namespace {

struct Desktop {
    const char* name;
    Compositor compositor;
    std::vector<OutputSize> outputs;  // KWin's virtual outputs all have the first's size
    const char* path_line;            // the saver's trace line of the path it takes there
    friend void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }
};

const Desktop kDesktops[] = {
    {"gnome", Compositor::Gnome, {{1280, 720}, {1024, 768}}, "the saver in full-screen windows, 2 output(s)"},
    {"kwin", Compositor::Kwin, {{1024, 768}, {1024, 768}}, "the saver on the layer shell, 2 output(s)"},
};

// Size 0: one cell, 240x180, in the middle of the primary output.
const char* const kSettings = "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=0\r\nMusic=0\r\n";

FrameView size0_on(const OutputSize& o) { return {{(o.width - 240) / 2, (o.height - 180) / 2, 240, 180}}; }

// Heavy compositors on a loaded machine: only a failing run waits this long.
milliseconds start_timeout() { return 90s; }
milliseconds end_timeout() { return 30s; }

std::filesystem::path shot_file(const std::string& name) {
    return std::filesystem::path(TUNNIX_SCREENSHOT_DIR) / (name + ".png");
}

class DesktopCase : public ::testing::TestWithParam<Desktop> {
protected:
    void TearDown() override {
        if (HasFailure() && session_) {
            std::cerr << "--- saver.log\n" << session_->saver_log() << "--- compositor log (end)\n"
                      << session_->log() << "\n";
        }
    }
    // The desktop's compositor up, or the case skipped with the reason where it is not
    // installed here.
    WaylandSession* up() {
        if (auto why = cannot_run(GetParam().compositor)) {
            skipped_ = *why;
            return nullptr;
        }
        // Now and then a fresh GNOME Shell stops answering as it starts: it never comes up or
        // never finishes starting, or leaves every remote-desktop call unanswered (one start in six on one
        // machine here, three in a row in one CI run). A shell started again answers. That is
        // the desktop's start, not the saver's: up to three starts, each failure said.
        for (int start = 1;; ++start) {
            session_ = std::make_unique<WaylandSession>(GetParam().compositor, GetParam().outputs);
            const std::optional<std::string> why = session_->failed();
            if (!why) break;
            const bool stuck = why->find("did not come up") != std::string::npos ||
                               why->find("did not finish starting") != std::string::npos ||
                               why->find("virtual keyboard and pointer did not appear") != std::string::npos;
            if (!stuck || start == 3) {
                ADD_FAILURE() << *why;
                return nullptr;
            }
            std::cerr << "GNOME Shell's start " << start << " stopped answering: started again\n" << *why << "\n";
        }
        session_->write_settings(kSettings);
        return session_.get();
    }
    // The saver started and showing the tunnel on the primary output.
    std::optional<Process> saver_showing(WaylandSession& s) {
        Process saver = s.start("/s");
        const ExpectedFrames frames(size0_on(GetParam().outputs[0]));
        EXPECT_TRUE(frames.loaded());
        if (s.wait_for_cell(s.output_name(0), frames, start_timeout()) < 0) {
            ADD_FAILURE() << "no cell of the sheet in its box on " << s.output_name(0) << ", black around it";
            return std::nullopt;
        }
        return saver;
    }
    std::unique_ptr<WaylandSession> session_;
    std::string skipped_;
};

#define UP_OR_SKIP(s)                                   \
    WaylandSession* s = up();                           \
    if (!s && !skipped_.empty()) GTEST_SKIP() << skipped_; \
    ASSERT_NE(s, nullptr)

// Every monitor black, the tunnel on the primary one and changing, on the path the compositor
// allows; a key ends it.
TEST_P(DesktopCase, EveryMonitorIsBlackWithTheTunnelOnThePrimaryAndAKeyEndsIt) {
    UP_OR_SKIP(s);
    std::optional<Process> saver = saver_showing(*s);
    ASSERT_TRUE(saver);
    EXPECT_NE(s->saver_log().find(GetParam().path_line), std::string::npos) << "not the path expected here";
    const ExpectedFrames frames(size0_on(GetParam().outputs[0]));
    s->save_png(s->output_name(0), shot_file(std::string(GetParam().name) + "_saver_primary"));
    const std::string second = s->output_name(1);
    EXPECT_TRUE(wait_until(
        [&] {
            const Image shot = s->screenshot(second);
            return shot.width == GetParam().outputs[1].width && non_black_outside(shot, {}) == 0;
        },
        start_timeout(), 100ms))
        << second << " is not all black";
    s->save_png(second, shot_file(std::string(GetParam().name) + "_saver_second"));
    const int cell = s->wait_for_cell(s->output_name(0), frames, 30s);
    EXPECT_GE(cell, 0) << "the tunnel is gone from " << s->output_name(0);
    EXPECT_GE(s->wait_for_cell(s->output_name(0), frames, 30s, cell), 0) << "the picture does not change";
    EXPECT_TRUE(saver->running()) << "the saver ended by itself";
    ASSERT_TRUE(s->key("space"));
    EXPECT_TRUE(saver->wait_for_exit(end_timeout())) << "the key did not end it";
    EXPECT_EQ(saver->exit_code(), 0);
}

// A resting pointer leaves it running; a move of a few pixels ends it.
TEST_P(DesktopCase, APointerMoveEndsIt) {
    UP_OR_SKIP(s);
    std::optional<Process> saver = saver_showing(*s);
    ASSERT_TRUE(saver);
    EXPECT_TRUE(saver->stays_running(1500ms)) << "ended under a resting pointer";
    ASSERT_TRUE(s->pointer({"move", "5", "3"}));
    EXPECT_TRUE(saver->wait_for_exit(end_timeout())) << "the move did not end it";
    EXPECT_EQ(saver->exit_code(), 0);
}

// /c shows the setup dialog (Qt's, on Wayland) in the compositor's picture, and it takes the
// keyboard: Enter is OK, which writes the defaults.
TEST_P(DesktopCase, TheSetupDialogShowsAndEnterSavesTheDefaults) {
    UP_OR_SKIP(s);
    const std::filesystem::path ini = s->home() / "config" / "tunnix" / "control.ini";
    std::filesystem::remove(ini);
    const std::string primary = s->output_name(0);
    const Image before = s->screenshot(primary);
    ASSERT_FALSE(before.empty()) << "no screenshot of " << primary;
    Process dialog = s->start("/c");
    // The dialog's face: Qt's light window colour over an area at least the dialog's size,
    // where the desktop had none of it.
    constexpr uint32_t kQtWindow = 0xEFEFEF;
    const int64_t had = pixels_of_colour(before, kQtWindow);
    Image shot;
    EXPECT_TRUE(wait_until(
        [&] {
            shot = s->screenshot(primary);
            return !shot.empty() && pixels_of_colour(shot, kQtWindow) - had > 200 * 100;
        },
        start_timeout(), 200ms))
        << "the dialog does not show on " << primary;
    s->save_png(primary, shot_file(std::string(GetParam().name) + "_dialog"));
    EXPECT_TRUE(dialog.running()) << "the dialog ended by itself";
    // A key typed before the compositor gives the new window the keyboard is lost, and
    // nothing outside says when it has: Enter again until the dialog closes.
    EXPECT_TRUE(wait_until([&] { return s->key("Return") && dialog.wait_for_exit(3s); }, end_timeout()))
        << "Enter did not close the dialog";
    EXPECT_EQ(dialog.exit_code(), 0);
    const std::string saved = read_file(ini).value_or("");
    const std::vector<IniSection> sections = parse_ini(saved);
    const IniSection* ours = find_section(sections, "Screen Saver.Tunnix");
    ASSERT_NE(ours, nullptr) << "OK wrote no section of ours:\n" << saved;
    EXPECT_EQ(ours->lines, (std::vector<std::string>{"Speed= 1", "Size= 0", "Music= 1"})) << saved;
}

INSTANTIATE_TEST_SUITE_P(desktop, DesktopCase, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunnix::e2e
