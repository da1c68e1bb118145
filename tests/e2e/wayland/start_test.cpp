// The Linux program's start in a Wayland session when the compositor misbehaves (takes the
// connection and never answers), libwayland's own complaints, and the saver where the
// compositor has no layer shell (Weston): its own full-screen window, no toolkit's, one
// pointer move ends it, and the compositor going away ends it as it ends the layer-shell saver.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "wayland_session.h"
#include "x_server.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

std::string quiet_settings(int size) {
    return "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=" + std::to_string(size) + "\r\nMusic=0\r\n";
}

// A Wayland socket whose listener takes every connection into its queue and never reads or
// writes a byte: a compositor that hangs.
class SilentCompositor {
public:
    explicit SilentCompositor(const fs::path& runtime_dir) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (runtime_dir / name()).string();
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0)
            ADD_FAILURE() << "the silent socket could not be made";
    }
    ~SilentCompositor() {
        if (fd_ >= 0) ::close(fd_);
    }
    static std::string name() { return "silent-0"; }
    // True when a client connected since the last call.
    bool joined() {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return false;
        ::close(client);
        while (true) {  // every other one too
            const int more = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (more < 0) break;
            ::close(more);
        }
        return true;
    }

private:
    int fd_ = -1;
};

// A session of our own with no compositor and no X server: a runtime folder, settings, a home.
class BareSession {
public:
    BareSession() : dir_("tunnix-wl-start") {
        for (const char* d : {"run", "config/tunnix", "home"}) fs::create_directories(dir_.path() / d);
        fs::permissions(dir_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        write_file(dir_.path() / "config" / "tunnix" / "control.ini", quiet_settings(5));
    }
    fs::path run_dir() const { return dir_.path() / "run"; }
    fs::path log_file() const { return dir_.path() / "tunnix.log"; }
    std::string log() const { return read_file(log_file()).value_or(""); }
    Env env(const Env& extra) const {
        Env e = base_env({"HOME=" + (dir_.path() / "home").string(), "XDG_CONFIG_HOME=" + (dir_.path() / "config").string()});
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }
    Process start(const std::string& arguments, const Env& extra) const {
        StartOptions options;
        options.log = log_file().string();
        return Process({TUNNIX_BINARY, arguments}, env(extra), options);
    }

private:
    TempDir dir_;
};

struct SilentCase {
    const char* name;
    const char* arguments;
    bool joins;  // the mode needs a window: the display is joined, then given up
    friend void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }
};

const SilentCase kSilentCases[] = {
    {"NoMode", "/x", false},
    {"ModuleWithoutX", "--root", false},
    {"Saver", "/s", true},
    {"Dialog", "/c", true},
};

class WaylandSilentCompositor : public ::testing::TestWithParam<SilentCase> {};

TEST_P(WaylandSilentCompositor, EndsWithoutWaitingForIt) {
    const SilentCase& c = GetParam();
    BareSession session;
    SilentCompositor silent(session.run_dir());
    Process program = session.start(c.arguments, {"XDG_RUNTIME_DIR=" + session.run_dir().string(),
                                                  "WAYLAND_DISPLAY=" + SilentCompositor::name(), "TUNNIX_TRACE=1"});
    ASSERT_TRUE(program.wait_for_exit(60s)) << c.arguments << " waits on the compositor\n" << session.log();
    EXPECT_EQ(silent.joined(), c.joins) << session.log();
    if (c.joins) {
        EXPECT_NE(session.log().find("did not answer"), std::string::npos) << session.log();
    }
    if (std::string(c.arguments) != "/c") {
        EXPECT_EQ(program.exit_code(), 0) << session.log();
    }
}

INSTANTIATE_TEST_SUITE_P(wayland, WaylandSilentCompositor, ::testing::ValuesIn(kSilentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// libwayland says itself when the runtime folder is missing; that is the trace's to say, and
// says nothing without TUNNIX_TRACE.
TEST(WaylandStart, LibwaylandsComplaintGoesToTheTraceOnly) {
    BareSession session;
    const Env no_runtime_dir = {"WAYLAND_DISPLAY=wayland-tunnix-none"};
    Process quiet = session.start("/s", no_runtime_dir);
    ASSERT_TRUE(quiet.wait_for_exit(60s));
    EXPECT_EQ(quiet.exit_code(), 0);
    EXPECT_EQ(session.log(), "") << "words on stderr without the trace";

    Env traced = no_runtime_dir;
    traced.push_back("TUNNIX_TRACE=1");
    Process told = session.start("/s", traced);
    ASSERT_TRUE(told.wait_for_exit(60s));
    EXPECT_NE(session.log().find("libwayland: error: XDG_RUNTIME_DIR"), std::string::npos) << session.log();
}

// A TUNNIX_OUTPUT that names no output: the first output is the primary one, and the trace
// says why the name was passed over.
TEST(WaylandStart, AnOutputNameThatNamesNoOutputIsSaidInTheTrace) {
    WaylandSession s(Compositor::Sway, {{800, 600}, {640, 480}});
    ASSERT_FALSE(s.failed()) << *s.failed();
    s.write_settings(quiet_settings(5));
    Process saver = s.start("/s", {"TUNNIX_OUTPUT=NO-SUCH-OUTPUT"});
    const ExpectedFrames frames(FrameView{{140, 105, 520, 390}});
    ASSERT_GE(s.wait_for_cell(headless_output(0), frames, 60s), 0) << s.saver_log();
    EXPECT_NE(s.saver_log().find("TUNNIX_OUTPUT names no output (NO-SUCH-OUTPUT)"), std::string::npos)
        << s.saver_log();
    ASSERT_TRUE(s.key("a"));
    EXPECT_TRUE(saver.wait_for_exit(20s));
}

class WaylandWeston : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && session_)
            std::cerr << "--- saver.log\n" << session_->saver_log() << "--- compositor log (end)\n" << session_->log() << "\n";
    }
    std::unique_ptr<WaylandSession> session_;
};

struct WestonInput {
    const char* name;
    std::vector<std::string> xdotool;
    friend void PrintTo(const WestonInput& c, std::ostream* os) { *os << c.name; }
};

const WestonInput kWestonInputs[] = {
    {"OnePixelsMove", {"mousemove_relative", "--", "1", "0"}},
    {"Key", {"key", "a"}},
    {"Click", {"click", "1"}},
};

class WaylandWestonInput : public WaylandWeston, public ::testing::WithParamInterface<WestonInput> {};

// Weston on an X server: xdotool drives Weston's pointer and keyboard. The pointer rests away
// from the corner (whose place the form takes for "not yet known") as the saver comes up; its
// entry records where it is, so one pixel's move ends the saver, as a key or a click does.
TEST_P(WaylandWestonInput, WithoutTheLayerShellTheInputEndsIt) {
    XServer x(800, 600, 96);
    session_ = std::make_unique<WaylandSession>(Compositor::Weston, std::vector<OutputSize>{{800, 600}}, x.display());
    WaylandSession& s = *session_;
    ASSERT_FALSE(s.failed()) << *s.failed();
    s.write_settings(quiet_settings(5));
    // Moved, not only put, once Weston's window shows: Weston learns where the pointer is from
    // the moves over its window, and Xvfb may already hold it at the place asked for.
    ASSERT_TRUE(wait_until(
        [&] {
            const RunResult r = run({"xwininfo", "-name", "Weston Compositor - screen0"}, x.env(), 5s);
            return r.finished && r.output.find("IsViewable") != std::string::npos;
        },
        30s, 50ms))
        << "Weston's window does not show";
    ASSERT_TRUE(x.xdotool({"mousemove", "300", "200"}));
    ASSERT_TRUE(x.xdotool({"mousemove", "400", "300"}));
    Process saver = s.start("/s");
    const ExpectedFrames frames(FrameView{{140, 105, 520, 390}});
    // Weston's own screenshots drop what an XRGB buffer leaves in its unused byte: the X
    // server shows the output as users see it.
    ASSERT_TRUE(wait_until([&] { return frames.match(x.screenshot()) >= 0; }, 60s, 100ms))
        << "the saver does not show on Weston's output";
    EXPECT_TRUE(saver.stays_running(1500ms)) << "ended under a resting pointer";
    // The saver's own window, no toolkit's.
    EXPECT_EQ(read_file("/proc/" + std::to_string(saver.pid()) + "/maps").value_or("libQt6").find("libQt6"),
              std::string::npos)
        << "the saver loaded Qt";
    EXPECT_NE(s.saver_log().find("the saver in full-screen windows"), std::string::npos);
    // A move made before Weston has given the saver the pointer would be its entry, and an
    // entry is no move.
    ASSERT_TRUE(wait_until(
        [&] { return s.saver_log().find("the pointer is on the saver's surface") != std::string::npos; }, 30s, 20ms))
        << "Weston did not give the saver the pointer resting on its output\n" << s.saver_log();
    ASSERT_TRUE(x.xdotool(GetParam().xdotool));
    EXPECT_TRUE(saver.wait_for_exit(20s)) << GetParam().name << " did not end the saver";
    EXPECT_EQ(saver.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(wayland, WaylandWestonInput, ::testing::ValuesIn(kWestonInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog where the compositor has no layer shell and no X server is named: Qt's window on
// the compositor itself.
TEST_F(WaylandWeston, WithoutTheLayerShellTheDialogShowsOnTheCompositor) {
    session_ = std::make_unique<WaylandSession>(Compositor::Weston, std::vector<OutputSize>{{800, 600}});
    WaylandSession& s = *session_;
    ASSERT_FALSE(s.failed()) << *s.failed();
    s.write_settings(quiet_settings(5));
    Process dialog = s.start("/c");
    const std::string maps = "/proc/" + std::to_string(dialog.pid()) + "/maps";
    EXPECT_TRUE(wait_until([&] { return read_file(maps).value_or("").find("libQt6WaylandClient") != std::string::npos; },
                           60s, 100ms))
        << "the dialog is not on the compositor";
    EXPECT_TRUE(dialog.stays_running(1500ms)) << "the dialog did not stay";
    dialog.signal(SIGTERM);
    EXPECT_TRUE(dialog.wait_for_exit(20s));
}

// The compositor killed under the saver that has no layer shell: the end the layer-shell
// saver makes of it, exit code 0 and a trace line.
TEST_F(WaylandWeston, WithoutTheLayerShellTheCompositorGoingAwayEndsItQuietly) {
    XServer x(800, 600, 96);
    session_ = std::make_unique<WaylandSession>(Compositor::Weston, std::vector<OutputSize>{{800, 600}}, x.display());
    WaylandSession& s = *session_;
    ASSERT_FALSE(s.failed()) << *s.failed();
    s.write_settings(quiet_settings(5));
    Process saver = s.start("/s");
    const ExpectedFrames frames(FrameView{{140, 105, 520, 390}});
    ASSERT_TRUE(wait_until([&] { return frames.match(x.screenshot()) >= 0; }, 60s, 100ms)) << "the saver does not show";
    s.kill_compositor();
    EXPECT_TRUE(saver.wait_for_exit(20s)) << "the saver outlived its compositor";
    EXPECT_EQ(saver.exit_code(), 0);
    EXPECT_NE(s.saver_log().find("the connection to the compositor is gone"), std::string::npos);
}

}  // namespace
}  // namespace tunnix::e2e
