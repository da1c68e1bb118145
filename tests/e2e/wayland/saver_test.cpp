// Run mode on headless Wayland compositors, in what only a compositor has: the saver's case
// tables (tests/e2e/shared) run on sway too; here the output TUNNIX_OUTPUT names, a move onto
// another output, outputs added, scaled and disabled, the tune played once, the idle daemon;
// on Weston, which has no layer shell, a full-screen window of the saver's own; and compositors that are not
// there or go away.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "sound.h"
#include "wayland_session.h"
#include "x_server.h"

namespace tunnix::e2e {
namespace {

std::string quiet_settings(int size) {
    return "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=" + std::to_string(size) + "\r\nMusic=0\r\n";
}

const FrameView kSize5{{140, 105, 520, 390}};  // 800x600

milliseconds start_timeout() { return 30s; }
milliseconds end_timeout() { return 20s; }

// Every pixel of the output black (and the picture there at all).
bool all_black(const WaylandSession& s, const std::string& output) {
    const Image shot = s.screenshot(output);
    return !shot.empty() && non_black_outside(shot, {}) == 0;
}

// The pointer rests in the middle of the first output, away from the top-left corner, whose
// position the form takes for "not yet known".
void rest_pointer(const WaylandSession& s, int layout_width, int layout_height) {
    ASSERT_TRUE(s.pointer({"warp", "400", "300", std::to_string(layout_width), std::to_string(layout_height)}));
}

class WaylandSaver : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && session_) {
            std::cerr << "--- saver.log\n" << session_->saver_log() << "--- compositor log (end)\n"
                      << session_->log() << "\n";
        }
    }
    WaylandSession& up(Compositor c, std::vector<OutputSize> outputs = {{800, 600}, {640, 480}}) {
        session_ = std::make_unique<WaylandSession>(c, outputs);
        if (auto why = session_->failed()) ADD_FAILURE() << *why;
        return *session_;
    }
    std::unique_ptr<WaylandSession> session_;
};

// The box goes to the output TUNNIX_OUTPUT names, here the second; the first stays black.
TEST_F(WaylandSaver, TheOutputNamedByTunnixOutputHasTheBox) {
    WaylandSession& s = up(Compositor::Sway, {{640, 480}, {800, 600}});
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    ASSERT_TRUE(frames.loaded());
    Process saver = s.start("/s", {"TUNNIX_OUTPUT=HEADLESS-2"});
    const std::string primary = headless_output(1);
    const int first = s.wait_for_cell(primary, frames, start_timeout());
    ASSERT_GE(first, 0) << "one of the 21 cells, stretched exactly, in its box on " << primary << ", black around it";
    s.save_png(primary, std::filesystem::path(TUNNIX_SCREENSHOT_DIR) / "wayland_Size5_OutputNamedByTunnixOutput.png");
    EXPECT_TRUE(wait_until([&] { return all_black(s, headless_output(0)); }, 10s))
        << headless_output(0) << " is not black";
    EXPECT_GE(s.wait_for_cell(primary, frames, 10s, first), 0) << "the picture changes";
    EXPECT_TRUE(saver.running()) << "the saver ended by itself";
    ASSERT_TRUE(s.key("space"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
    EXPECT_NE(s.saver_log().find("the saver on the layer shell"), std::string::npos) << "not the layer-shell path";
}

// Outputs side by side: a move that takes the pointer off the primary output ends it too.
TEST_F(WaylandSaver, AMoveOntoTheOtherOutputEndsIt) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    rest_pointer(s, 1440, 600);
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = s.start("/s");
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);
    // The pointer enters the surface as it comes up: that report only records the place.
    EXPECT_TRUE(saver.stays_running(1500ms)) << "ended under a resting pointer";
    ASSERT_TRUE(s.pointer({"move", "500", "0"}));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout())) << "the move onto the other output did not end the saver";
    EXPECT_EQ(saver.exit_code(), 0);
}

// A key already down as the saver takes the keyboard reaches it only in the keyboard's enter;
// a modifier too.
struct HeldKey {
    const char* name;
    const char* key;  // a wtype key name
    friend void PrintTo(const HeldKey& c, std::ostream* os) { *os << c.name; }
};

const HeldKey kHeldKeys[] = {{"Letter", "a"}, {"Shift", "Shift_L"}};

class WaylandHeldKey : public WaylandSaver, public ::testing::WithParamInterface<HeldKey> {};

// True once the process sleeps in the kernel: wtype's pause after the commands before it.
bool sleeping(pid_t pid) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    wchan >> where;
    return where.find("nanosleep") != std::string::npos;
}

TEST_P(WaylandHeldKey, AKeyHeldAsItStartsEndsIt) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    rest_pointer(s, 1440, 600);
    s.write_settings(quiet_settings(5));
    StartOptions quiet = s.as();
    Process holder({"wtype", "-P", GetParam().key, "-s", "600000"}, s.env(), quiet);
    ASSERT_TRUE(wait_until([&] { return sleeping(holder.pid()); }, 20s)) << "wtype did not press the key";
    Process saver = s.start("/s");
    EXPECT_TRUE(saver.wait_for_exit(start_timeout())) << "the key held as it started did not end it";
    EXPECT_EQ(saver.exit_code(), 0);
    EXPECT_NE(s.saver_log().find("the saver on the layer shell"), std::string::npos) << "not the layer-shell path";
}

INSTANTIATE_TEST_SUITE_P(wayland, WaylandHeldKey, ::testing::ValuesIn(kHeldKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// A notification daemon on the overlay layer, its notification up before the saver starts, is
// drawn above the saver on sway; the pointer moving onto it leaves the saver's surface, and
// that is a move.
TEST_F(WaylandSaver, ThePointerMovingOntoANotificationAboveItEndsIt) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    rest_pointer(s, 1440, 600);
    s.write_settings(quiet_settings(5));

    StartOptions options = s.as();
    options.log = (s.home() / "mako.log").string();
    // A bus of the session's own that starts no daemon by itself: the one notification
    // daemon is the mako started here.
    const std::string bus = "unix:path=" + (s.home() / "run" / "bus").string();
    write_file(s.home() / "bus.conf", "<busconfig><type>session</type><listen>" + bus +
                                          "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                                          "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
    Process dbus({"dbus-daemon", "--config-file=" + (s.home() / "bus.conf").string(), "--nofork", "--nopidfile"},
                 s.env(), options);
    const Env with_bus = s.env({"DBUS_SESSION_BUS_ADDRESS=" + bus});
    // mako gives up at once on a bus that is not listening yet.
    ASSERT_TRUE(wait_until(
        [&] {
            return !dbus.running() ||
                   run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetId"},
                       with_bus, 5s, options)
                           .exit_code == 0;
        },
        30s, 20ms) &&
                dbus.running())
        << "the session bus did not come up\n" << read_file(s.home() / "mako.log").value_or("");
    write_file(s.home() / "mako.conf", "layer=overlay\nanchor=top-right\noutput=" + headless_output(0) +
                                           "\nwidth=300\nheight=100\ndefault-timeout=0\nbackground-color=#285577\n");
    Process mako({"mako", "-c", (s.home() / "mako.conf").string()}, with_bus, options);
    ASSERT_TRUE(wait_until(
        [&] { return run({"notify-send", "Tunnix", "above the saver"}, with_bus, 5s, options).exit_code == 0; }, 20s,
        100ms))
        << "no notification daemon on the session bus\n" << read_file(s.home() / "mako.log").value_or("");
    ASSERT_TRUE(wait_until([&] { return pixels_of_colour(s.screenshot(headless_output(0)), 0x285577) > 100; }, 20s,
                           50ms))
        << "the notification is not shown\n" << read_file(s.home() / "mako.log").value_or("");

    Process saver = s.start("/s");
    // Black below the notification, the box in it.
    const ExpectedFrames frames(FrameView{kSize5.box, 0, 0, 0, 0, {0, 120, 800, 480}});
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);
    const Image shot = s.screenshot(headless_output(0));
    ASSERT_GT(pixels_of_colour(shot, 0x285577), 100) << "the notification is not above the saver";
    s.save_png(headless_output(0), std::filesystem::path(TUNNIX_SCREENSHOT_DIR) / "wayland_notification_above.png");
    // The notification's box, wherever mako put it, in the colour it was given.
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.pixels[size_t(y * shot.width + x)] == 0x285577)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    EXPECT_TRUE(saver.stays_running(1500ms)) << "ended under a resting pointer";
    ASSERT_TRUE(s.pointer({"warp", std::to_string((left + right) / 2), std::to_string((top + bottom) / 2), "1440", "600"}));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout())) << "the pointer moved onto the notification and the saver runs on";
    EXPECT_EQ(saver.exit_code(), 0);
}

// At scale 2 the 800x600 output is 400x300 to the compositor's layout; the saver still lays
// the box out in device pixels, as on an 800x600 screen, drawing one of its pixels to each.
TEST_F(WaylandSaver, OnAScaledOutputOnePixelIsOneDevicePixel) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    ASSERT_TRUE(s.swaymsg({"output", headless_output(0), "scale", "2"}));
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = s.start("/s");
    const int cell = s.wait_for_cell(headless_output(0), frames, start_timeout());
    ASSERT_GE(cell, 0) << "the box is not where an 800x600 screen puts it, pixel for pixel";
    s.save_png(headless_output(0), std::filesystem::path(TUNNIX_SCREENSHOT_DIR) / "wayland_scale2.png");
    EXPECT_GE(s.wait_for_cell(headless_output(0), frames, 10s, cell), 0) << "the animation stopped";
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
}

TEST_F(WaylandSaver, ANewOutputIsCoveredAndTheBoxStays) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = s.start("/s");
    const int cell = s.wait_for_cell(headless_output(0), frames, start_timeout());
    ASSERT_GE(cell, 0);
    ASSERT_TRUE(s.swaymsg({"create_output"}));
    EXPECT_TRUE(wait_until([&] { return all_black(s, headless_output(2)); }, 10s))
        << "the new output shows the desktop (" << pixels_of_colour(s.screenshot(headless_output(2)), 0x3F3F3F)
        << " of its grey pixels)";
    s.save_png(headless_output(2), std::filesystem::path(TUNNIX_SCREENSHOT_DIR) / "wayland_new_output.png");
    EXPECT_GE(s.wait_for_cell(headless_output(0), frames, 10s, cell), 0) << "the animation stopped";
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
}

// sway 1.7 removes no output from its clients' view: a disabled one keeps its wl_output and
// the surface on it. The saver carries on, the other output covered, and a key still ends it.
TEST_F(WaylandSaver, ThePrimaryOutputDisabledUnderTheBoxItCarriesOn) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = s.start("/s");
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);
    ASSERT_TRUE(s.swaymsg({"output", headless_output(0), "disable"}));
    EXPECT_TRUE(saver.stays_running(1500ms)) << "the saver ended with its output";
    EXPECT_TRUE(all_black(s, headless_output(1)));
    ASSERT_TRUE(s.swaymsg({"output", headless_output(0), "enable"}));
    EXPECT_GE(s.wait_for_cell(headless_output(0), frames, 10s), 0) << "the box is not back on the output";
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

// Unplugging an output takes away the surface on it, and with it, maybe, the keyboard: a key
// must still end the saver, whichever output went.
class WaylandUnplugged : public WaylandSaver, public ::testing::WithParamInterface<int> {};

TEST_P(WaylandUnplugged, AKeyStillEndsItAfterAnOutputIsUnplugged) {
    WaylandSession& outer = up(Compositor::Sway, {{1280, 720}});
    ASSERT_FALSE(outer.failed());
    // The nested sway's outputs are windows of the outer one: when one closes, the other takes
    // its place under the outer pointer, and the nested sway moves its own pointer there, a
    // move no user made. Without a pointer outside there is none inside: keys alone.
    ASSERT_TRUE(outer.drop_pointer());
    WaylandSession s(outer, 2);
    ASSERT_FALSE(s.failed()) << *s.failed();
    s.write_settings(quiet_settings(5));
    Process saver = s.start("/s");
    // Shown, on both outputs: the second one all black.
    ASSERT_TRUE(wait_until(
        [&] {
            return s.saver_log().find("the saver on the layer shell, 2 output(s)") != std::string::npos &&
                   all_black(s, nested_output(1));
        },
        start_timeout(), 50ms))
        << s.saver_log();
    const std::string gone = nested_output(GetParam());
    ASSERT_TRUE(s.unplug(gone));
    ASSERT_TRUE(wait_until([&] { return s.saver_log().find("output " + gone + " removed") != std::string::npos; },
                           end_timeout(), 50ms))
        << "the saver was not told of the output's going\n" << s.saver_log();
    const std::string left = nested_output(1 - GetParam());
    // Covered still: black in its corners, the box (if there) in its middle.
    EXPECT_TRUE(wait_until(
        [&] {
            const Image shot = s.screenshot(left);
            const int w = shot.width, h = shot.height;
            if (w < 32 || h < 32) return false;
            for (const Rect& corner : {Rect{0, 0, 16, 16}, Rect{w - 16, 0, 16, 16}, Rect{0, h - 16, 16, 16},
                                       Rect{w - 16, h - 16, 16, 16}})
                if (non_black_outside(shot, {}, corner) != 0) return false;
            return true;
        },
        10s))
        << left << " is not covered";
    ASSERT_TRUE(saver.running()) << "the saver ended with the output (exit " << (saver.wait_for_exit(1s), saver.exit_code())
                                 << ")\n" << s.saver_log();
    // Typed on the outer sway's keyboard: the nested one hears it through the output's window,
    // from a keyboard it has had from the start, as from a real one.
    ASSERT_TRUE(outer.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout())) << "a key after " << gone << " went did not end it\n" << s.saver_log();
    EXPECT_EQ(saver.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(wayland, WaylandUnplugged, ::testing::Values(0, 1),
                         [](const auto& info) { return "Output" + std::to_string(info.param + 1); });

// 16384x16384: one output-sized buffer is 1 GiB, two of them more than one shared-memory pool
// can hold. The output's far corner must be black, not the desktop. At 1 Hz sway draws the
// output no more than once a second; it may still be too busy with it to answer swaymsg at
// once, so the output's mode is awaited rather than the command's answer.
TEST_F(WaylandSaver, A16384By16384OutputIsCovered) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(0));
    Process saver = s.start("/s");
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);
    ASSERT_TRUE(s.swaymsg({"create_output"}));
    s.swaymsg({"output", headless_output(2), "mode", "16384x16384@1Hz", "position", "1440", "0"});
    Image corner;
    EXPECT_TRUE(wait_until(
        [&] {
            corner = s.screenshot_area(1440 + 16384 - 64, 16384 - 64, 64, 64);
            return corner.width == 64 && non_black_outside(corner, {}) == 0;
        },
        // Each look copies the 1 GiB output: on a busy machine a few looks take minutes.
        240s, 200ms))
        << "the big output's far corner is not black (" << pixels_of_colour(corner, 0x3F3F3F)
        << " pixels of the desktop's grey)\n" << s.saver_log();
    EXPECT_TRUE(saver.running());
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
}

// With music on the saver plays the tune into the session's sound server, one stream of its
// own; a second copy started beside it ends at once and never plays it a second time.
TEST_F(WaylandSaver, TheTunePlaysOnceAndASecondCopyEndsWithoutPlayingIt) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    SoundServer sound(s.env(), s.as());
    ASSERT_TRUE(sound.ready()) << "PulseAudio did not start";
    s.write_settings("[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=5\r\nMusic=1\r\n");
    const std::filesystem::path tune = s.home() / "config" / "tunnix" / "kelvaro.mid";
    std::filesystem::copy_file(TUNNIX_TUNE_FILE, tune);
    if (s.as().uid != uid_t(-1)) {
        ASSERT_EQ(::chown(tune.c_str(), s.as().uid, s.as().gid), 0);
    }
    const ExpectedFrames frames(kSize5);
    Process first = s.start("/s");
    int cell = s.wait_for_cell(headless_output(0), frames, start_timeout());
    ASSERT_GE(cell, 0);
    // One stream, the first copy's, and nothing else on the server.
    auto played_once = [&] {
        const std::optional<std::map<pid_t, int>> now = sound.streams();
        return now && now->size() == 1 && now->count(first.pid()) == 1 && now->at(first.pid()) == 1;
    };
    ASSERT_TRUE(wait_until(played_once, 30s, 100ms)) << "the saver's tune does not play";

    Process second = s.start("/s");
    bool second_played = false;
    EXPECT_TRUE(wait_until(
        [&] {
            const std::optional<std::map<pid_t, int>> now = sound.streams();
            if (now && now->count(second.pid())) second_played = true;
            return !second.running();
        },
        start_timeout(), 20ms))
        << "the second copy kept running";
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_FALSE(second_played) << "the second copy played the tune too";
    EXPECT_TRUE(holds_throughout(played_once, 3s, 100ms)) << "the first copy's tune stopped, or another began";
    EXPECT_GE(s.wait_for_cell(headless_output(0), frames, 10s, cell), 0) << "the first copy's animation stopped";

    ASSERT_TRUE(s.key("Escape"));
    EXPECT_TRUE(first.wait_for_exit(end_timeout()));
    EXPECT_EQ(first.exit_code(), 0);
    // The sound server drops a stream when it sees its client gone.
    EXPECT_TRUE(wait_until(
        [&] {
            const std::optional<std::map<pid_t, int>> now = sound.streams();
            return now && now->empty();
        },
        end_timeout(), 50ms))
        << "the tune plays on after the saver";
}

TEST_F(WaylandSaver, TheIdleDaemonStartsItAndAKeyEndsIt) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    StartOptions options = s.as();
    options.log = (s.home() / "swayidle.log").string();
    Process idle({"swayidle", "-w", "timeout", "1", std::string(TUNNIX_BINARY) + " /s"}, s.env(), options);
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0) << "the idle daemon did not start it";
    EXPECT_TRUE(all_black(s, headless_output(1)));
    // This session's copies only: other cases may run their own beside this one.
    std::set<pid_t> savers;
    for (const pid_t pid : processes_of(TUNNIX_BINARY))
        if (environment_of(pid, "XDG_RUNTIME_DIR") == (s.home() / "run").string()) savers.insert(pid);
    ASSERT_EQ(savers.size(), 1u);
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(wait_until([&] { return !process_alive(*savers.begin()); }, end_timeout())) << "the key did not end it";
    idle.kill_and_reap();
}

// The saver inhibits no idleness: the idle daemon's next timeout (locking, the outputs' power)
// still fires while it runs.
TEST_F(WaylandSaver, TheIdleDaemonStillTimesOutWhileItRuns) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = s.start("/s");
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);
    const std::filesystem::path fired = s.home() / "run" / "idle-timeout-fired";
    StartOptions options = s.as();
    options.log = (s.home() / "swayidle.log").string();
    Process idle({"swayidle", "-w", "timeout", "1", "touch " + fired.string()}, s.env(), options);
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(fired); }, 30s, 50ms))
        << "the idle timeout never fired while the saver ran";
    EXPECT_TRUE(saver.running()) << "the saver ended without input";
    idle.kill_and_reap();
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
}

// The saver's surface commits in libwayland's own account of the requests it sent
// (WAYLAND_DEBUG), in a part of the trace.
size_t commits_in(std::string_view log) {
    size_t count = 0;
    for (size_t at = 0; (at = log.find(".commit()", at)) != std::string_view::npos; at += 9) {
        const size_t line = log.rfind('\n', at) + 1;
        if (log.substr(line, at - line).find("-> wl_surface@") != std::string_view::npos) ++count;
    }
    return count;
}

// The trace after the first line holding `from`; empty while there is none.
std::string after_line(const std::string& log, const std::string& from) {
    const size_t at = log.find(from);
    if (at == std::string::npos) return {};
    const size_t end = log.find('\n', at);
    return end == std::string::npos ? std::string() : log.substr(end + 1);
}

size_t count_of(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string_view::npos; at += what.size()) ++count;
    return count;
}

// sway powers an output down or says it could not: wlroots 0.15's headless, wayland and x11
// backends cannot (only a real display's can), and the output stays on.
enum class Power { Off, Refused, Unknown };
Power power_off(const WaylandSession& s, const std::string& output) {
    if (!s.swaymsg({"output", output, "dpms", "off"})) return Power::Unknown;
    Power power = Power::Unknown;
    wait_until(
        [&] {
            if (s.saver_log().find("output " + output + " is off") != std::string::npos) power = Power::Off;
            else if (s.log().find("Failed to commit output " + output) != std::string::npos) power = Power::Refused;
            return power != Power::Unknown;
        },
        20s, 50ms);
    return power;
}

// With every output's power off (sway's dpms, told to clients by the output power protocol)
// the saver commits nothing, tick after slowed tick; the first output on again is drawn on.
TEST_F(WaylandSaver, NothingIsDrawnWhileEveryOutputIsOffAndTheBoxComesBackWithThePower) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = s.start("/s", {"WAYLAND_DEBUG=1"});
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);

    const Power first = power_off(s, headless_output(0));
    if (first == Power::Refused)
        GTEST_SKIP() << "sway could not power " << headless_output(0)
                     << " down: its backend here cannot turn an output off (wlroots 0.15 headless)";
    ASSERT_EQ(first, Power::Off) << "the saver was not told of the output's power";
    EXPECT_EQ(s.saver_log().find("drawing stops"), std::string::npos) << "the other output is still on";
    ASSERT_EQ(power_off(s, headless_output(1)), Power::Off);
    const std::string stopped = "every output is off: drawing stops";
    constexpr size_t kTicks = 3;
    std::string off;
    ASSERT_TRUE(wait_until(
        [&] {
            off = after_line(s.saver_log(), stopped);
            return count_of(off, "a tick while every output is off") >= kTicks;
        },
        60s, 100ms))
        << "no slowed ticks after the power went off";
    // Up to the last of those ticks: what came after it is the next state's.
    off = off.substr(0, off.rfind("a tick while every output is off"));
    EXPECT_EQ(commits_in(off), 0u) << "frames committed while every output was off";
    EXPECT_TRUE(saver.running()) << "the saver ended with the power";

    ASSERT_TRUE(s.swaymsg({"output", headless_output(0), "dpms", "on"}));
    EXPECT_TRUE(wait_until([&] { return commits_in(after_line(s.saver_log(), "an output is on: drawing starts")) > 0; },
                           end_timeout(), 50ms))
        << "nothing committed once the output came on";
    EXPECT_GE(s.wait_for_cell(headless_output(0), frames, end_timeout()), 0) << "the box is not back on the output";
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

TEST_F(WaylandSaver, TheCompositorGoingAwayEndsItQuietly) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    Process saver = s.start("/s");
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);
    s.kill_compositor();
    EXPECT_TRUE(saver.wait_for_exit(end_timeout())) << "the saver outlived its compositor";
    EXPECT_EQ(saver.exit_code(), 0);
    EXPECT_NE(s.saver_log().find("the connection to the compositor is gone"), std::string::npos);
}

// SIGTERM or SIGINT closes the saver from outside: its clean-up runs, and it then ends by that
// signal, as whoever sent it (an idle daemon, a shell) expects.
TEST_F(WaylandSaver, ASignalEndsItByThatSignal) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    const ExpectedFrames frames(kSize5);
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(sig));
        Process saver = s.start("/s");
        ASSERT_GE(s.wait_for_cell(headless_output(0), frames, start_timeout()), 0);
        saver.signal(sig);
        EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
        EXPECT_EQ(saver.end_signal(), sig) << s.saver_log();
    }
}

TEST_F(WaylandSaver, ADeadSocketEndsItQuietly) {
    WaylandSession& s = up(Compositor::Sway);
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    Process saver = s.start("/s", {"WAYLAND_DISPLAY=no-such-compositor"});
    EXPECT_TRUE(saver.wait_for_exit(start_timeout())) << "the saver hangs";
    EXPECT_EQ(saver.exit_code(), 0);
    EXPECT_NE(s.saver_log().find("no compositor answers at no-such-compositor"), std::string::npos) << s.saver_log();
}

// Weston has no layer shell: the saver is a full-screen xdg-shell window of its own there.
// Weston draws into an X server's window, whose screenshots show the output as users see it
// (Weston's own drop what an XRGB buffer leaves in its unused byte).
TEST_F(WaylandSaver, WithoutTheLayerShellAFullScreenWindowCoversTheOutput) {
    XServer x(800, 600, 96);
    session_ = std::make_unique<WaylandSession>(Compositor::Weston, std::vector<OutputSize>{{800, 600}}, x.display());
    WaylandSession& s = *session_;
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    Process saver = s.start("/s");
    EXPECT_TRUE(wait_until([&] { return s.saver_log().find("no layer shell") != std::string::npos; }, start_timeout()))
        << "the trace does not say why the layer shell was not used";
    // Full screen: the whole output black around the box, whatever the box shows.
    Image shot;
    EXPECT_TRUE(wait_until(
        [&] {
            shot = x.screenshot();
            return shot.width == 800 && shot.height == 600 && non_black_outside(shot, kSize5.box) == 0;
        },
        start_timeout(), 100ms))
        << "the saver's window does not cover the output";
    const ExpectedFrames frames(kSize5);
    EXPECT_TRUE(wait_until([&] { return frames.match(x.screenshot()) >= 0; }, 10s, 100ms))
        << "the box does not show the tunnel";
    EXPECT_TRUE(saver.running());
    saver.signal(SIGTERM);
    EXPECT_TRUE(saver.wait_for_exit(end_timeout()));
    EXPECT_EQ(saver.end_signal(), SIGTERM);
}

// A module draws into an X window: on Wayland, with the layer shell or without it, the module
// switches end the program at once, quietly.
TEST_F(WaylandSaver, ModuleSwitchesEndAtOnceWithOrWithoutTheLayerShell) {
    for (const Compositor c : {Compositor::Sway, Compositor::Weston}) {
        WaylandSession& s = up(c, {{800, 600}});
        ASSERT_FALSE(s.failed());
        s.write_settings(quiet_settings(5));
        for (const char* arguments : {"--root", "--window-id 0x200001"}) {
            SCOPED_TRACE(std::string(c == Compositor::Sway ? "sway, " : "weston, ") + arguments);
            Process module = s.start(arguments);
            EXPECT_TRUE(module.wait_for_exit(start_timeout())) << "it kept running";
            EXPECT_EQ(module.exit_code(), 0) << s.saver_log();
        }
    }
}

// An XScreenSaver module draws into its X window even where a compositor is there too (X
// programs on XWayland in a Wayland session): its switches take the X layer, not the layer
// shell, which would draw nothing of it.
TEST_F(WaylandSaver, AModuleBesideACompositorDrawsIntoItsXWindow) {
    WaylandSession& s = up(Compositor::Sway, {{800, 600}});
    ASSERT_FALSE(s.failed());
    s.write_settings(quiet_settings(5));
    XServer x(800, 600, 96);
    Process module = s.start("--root", {"DISPLAY=" + x.display()});
    const ExpectedFrames frames(kSize5);
    EXPECT_TRUE(wait_until([&] { return frames.match(x.screenshot()) >= 0; }, start_timeout(), 100ms))
        << "the module does not draw on the X screen\n" << s.saver_log();
    EXPECT_TRUE(module.running());
    module.signal(SIGTERM);
    EXPECT_TRUE(module.wait_for_exit(end_timeout()));
    EXPECT_EQ(module.end_signal(), SIGTERM);
}

}  // namespace
}  // namespace tunnix::e2e
