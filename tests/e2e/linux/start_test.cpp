// Where there is no display to show on (a session without X, an X server that has gone, a
// Wayland socket with no server behind it, a toolkit platform that cannot start), every mode
// of the Linux program ends without a window instead of letting the toolkit abort: quietly
// (exit code 0, nothing said), but for the setup dialog, which was asked for and never came:
// it says why in one line on stderr and ends with exit code 1.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "files.h"
#include "machine.h"
#include "process.h"
#include "wait.h"
#include "x_server.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

// A socket file nobody listens on, as a compositor that has gone leaves behind.
void make_dead_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(NoDisplay, EveryModeEndsQuietly) {
    TempDir dir("tunnix-nodisplay");
    const fs::path run_dir = dir.path() / "run";
    fs::create_directories(run_dir);
    fs::permissions(run_dir, fs::perms::owner_all, fs::perm_options::replace);
    const std::string dead = (run_dir / "wayland-9").string();
    make_dead_socket(dead);
    // A live X server that only the platform Qt does not have is pointed at: nothing may show
    // on it either.
    XServer x(640, 480, 96);
    x.watch_window_creation();

    struct Setting {
        const char* name;
        Env env;
    };
    const Setting settings[] = {
        {"no DISPLAY", {}},
        {"DISPLAY with no server", {"DISPLAY=:999"}},
        {"WAYLAND_DISPLAY with no server", {"WAYLAND_DISPLAY=" + dead}},
        {"WAYLAND_DISPLAY with no server beside X with none", {"WAYLAND_DISPLAY=" + dead, "DISPLAY=:999"}},
        {"Wayland asked for, no server", {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + dead}},
        {"Wayland then X asked for, neither there",
         {"QT_QPA_PLATFORM=wayland;xcb", "WAYLAND_DISPLAY=" + dead, "DISPLAY=:999"}},
        {"a Wayland session with no server", {"XDG_SESSION_TYPE=wayland"}},
        {"X asked for, no DISPLAY", {"QT_QPA_PLATFORM=xcb"}},
        {"X asked for, no server", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:999"}},
        {"a platform there is none of, beside a live X", {"QT_QPA_PLATFORM=nosuch", "DISPLAY=" + x.display()}},
        // Platforms that start but have no screen anyone sees: a window there would run
        // unseen, holding the single-copy lock.
        {"linuxfb with no framebuffer", {"QT_QPA_PLATFORM=linuxfb:fb=/dev/tunnix-no-fb", "DISPLAY=" + x.display()}},
        {"offscreen", {"QT_QPA_PLATFORM=offscreen", "DISPLAY=" + x.display()}},
        {"minimal", {"QT_QPA_PLATFORM=minimal", "DISPLAY=" + x.display()}},
    };
    int n = 0;
    for (const Setting& s : settings) {
        for (const char* mode : {"/s", "/c", "/p", "--root"}) {
            SCOPED_TRACE(std::string(s.name) + ", " + mode);
            Env env = s.env;
            env.push_back("HOME=/nonexistent");
            env.push_back("XDG_RUNTIME_DIR=" + run_dir.string());
            const fs::path log = dir.path() / ("stderr-" + std::to_string(n++));
            const RunResult r = run({TUNNIX_BINARY, mode}, base_env(env), 30s, log.string());
            EXPECT_TRUE(r.finished);
            const std::string said = read_file(log).value_or("");
            if (std::string(mode) == "/c") {
                EXPECT_EQ(r.exit_code, 1) << "-1: killed by a signal (an abort)";
                EXPECT_EQ(said.rfind("tunnix: cannot show the setup dialog: ", 0), 0u) << said;
                EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
            } else {
                EXPECT_EQ(r.exit_code, 0) << "-1: killed by a signal (an abort)";
                EXPECT_EQ(said, "") << "nothing said";
            }
        }
    }
    EXPECT_EQ(x.windows_created(), 0);
    EXPECT_EQ(x.windows_mapped(), 0);
}

// Asked, the trace says why such a start showed nothing.
TEST(NoDisplay, APlatformWithNoScreenSaysWhyInTheTrace) {
    TempDir dir("tunnix-noscreen");
    const fs::path run_dir = dir.path() / "run";
    fs::create_directories(run_dir);
    fs::permissions(run_dir, fs::perms::owner_all, fs::perm_options::replace);
    int n = 0;
    for (const char* platform : {"linuxfb:fb=/dev/tunnix-no-fb", "offscreen", "minimal"}) {
        for (const char* mode : {"/s", "/c"}) {
            SCOPED_TRACE(std::string(platform) + ", " + mode);
            const fs::path log = dir.path() / ("stderr-" + std::to_string(n++));
            const RunResult r = run({TUNNIX_BINARY, mode},
                                    base_env({"QT_QPA_PLATFORM=" + std::string(platform), "TUNNIX_TRACE=1",
                                              "HOME=/nonexistent", "XDG_RUNTIME_DIR=" + run_dir.string()}),
                                    30s, log.string());
            EXPECT_TRUE(r.finished);
            EXPECT_EQ(r.exit_code, std::string(mode) == "/c" ? 1 : 0);
            EXPECT_NE(read_file(log).value_or("").find("no screen to show a window on"), std::string::npos)
                << read_file(log).value_or("");
        }
    }
}

}  // namespace
}  // namespace tunnix::e2e

namespace tunnix::e2e {
namespace {

// What a run on a screen the toolkit cannot paint on may say on stderr: nothing without the
// trace; with it, the line that says why, once, and none of the toolkit's painting warnings.
void expect_said_only_when_traced(const std::string& said, bool traced, const std::string& why) {
    if (!traced) {
        EXPECT_EQ(said, "");
        return;
    }
    const size_t at = said.find(why);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(why, at + 1), std::string::npos) << "said more than once";
    EXPECT_EQ(said.find("QPainter"), std::string::npos) << said;
}

// An 8-bit colour-mapped X server, where the toolkit cannot paint: the saver and the module
// run on, black, and end on a key as usual; nothing goes to stderr unless the trace is asked
// for, and then one line says why, however long it runs.
TEST(EightBitScreen, StaysBlackAndQuietAndSaysWhyOnce) {
    TempDir dir("tunnix-8bit");
    const fs::path run_dir = dir.path() / "run";
    fs::create_directories(run_dir);
    fs::permissions(run_dir, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir.path() / "config" / "tunnix");
    write_file(dir.path() / "config" / "tunnix" / "control.ini", "[Screen Saver.Tunnix]\r\nMusic=0\r\n");
    XServer x(800, 600, 96, {}, 8);
    int n = 0;
    for (const char* mode : {"/s", "--root"}) {
        for (const bool traced : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (traced ? ", traced" : ""));
            const fs::path log = dir.path() / ("stderr-" + std::to_string(n++));
            Env env = {"DISPLAY=" + x.display(), "HOME=" + (dir.path() / "home").string(),
                       "XDG_CONFIG_HOME=" + (dir.path() / "config").string(), "XDG_RUNTIME_DIR=" + run_dir.string()};
            if (traced) env.push_back("TUNNIX_TRACE=1");
            StartOptions options;
            options.log = log.string();
            Process saver({TUNNIX_BINARY, mode}, base_env(env), options);
            // Long enough for a few hundred ticks, each of which used to warn.
            EXPECT_TRUE(saver.stays_running(3s)) << read_file(log).value_or("");
            if (std::string(mode) == "/s") {
                ASSERT_TRUE(x.xdotool({"key", "a"}));
            } else {
                saver.signal(SIGTERM);
            }
            EXPECT_TRUE(saver.wait_for_exit(20s));
            if (std::string(mode) == "/s")
                EXPECT_EQ(saver.exit_code(), 0);
            else
                EXPECT_EQ(saver.end_signal(), SIGTERM);
            const std::string said = read_file(log).value_or("");
            expect_said_only_when_traced(said, traced, "stays black");
        }
    }
}

// The setup dialog on the same server: Qt cannot paint there either. The dialog still comes up,
// takes its keys and closes on Esc; Qt's own warnings go to the trace like everything else,
// so stderr stays empty unless the trace is asked for, and then one line says why.
TEST(EightBitScreen, TheSetupDialogComesUpAndClosesQuietly) {
    TempDir dir("tunnix-8bit-dialog");
    const fs::path run_dir = dir.path() / "run";
    fs::create_directories(run_dir);
    fs::permissions(run_dir, fs::perms::owner_all, fs::perm_options::replace);
    XServer x(1280, 1024, 96, {}, 8);
    int n = 0;
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        const fs::path log = dir.path() / ("stderr-" + std::to_string(n++));
        const fs::path config = dir.path() / ("config-" + std::to_string(n));
        Env env = {"DISPLAY=" + x.display(), "HOME=" + (dir.path() / "home").string(),
                   "XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + run_dir.string()};
        if (traced) env.push_back("TUNNIX_TRACE=1");
        StartOptions options;
        options.log = log.string();
        Process dialog({TUNNIX_BINARY, "/c"}, base_env(env), options);
        // Up and holding the keyboard: by then Qt has had the window's first expose to paint.
        std::optional<TopLevel> window;
        EXPECT_TRUE(wait_until(
            [&] {
                window = x.window_titled(dialog_caption());
                return window && x.focus_top_level() == window->id;
            },
            30s, 10ms))
            << read_file(log).value_or("");
        ASSERT_TRUE(x.xdotool({"key", "Escape"}));
        EXPECT_TRUE(dialog.wait_for_exit(20s));
        EXPECT_EQ(dialog.exit_code(), 0);
        EXPECT_FALSE(fs::exists(config / "tunnix" / "control.ini")) << "Esc writes nothing";
        const std::string said = read_file(log).value_or("");
        expect_said_only_when_traced(said, traced, "too few for Qt to paint on");
    }
}

}  // namespace
}  // namespace tunnix::e2e
