#include "xscreensaver.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "files.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace tunnix::e2e {

namespace fs = std::filesystem;

ModuleInstall install_built_program(const fs::path& home) {
    const fs::path program = home / "bin" / "tunnix";
    fs::create_directories(program.parent_path());
    fs::copy_file(TUNNIX_BINARY, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    // The program's private modules (the music player, the Qt layer) go where a package puts
    // them under the same prefix, the one place it looks for them beside the installed one.
    const fs::path modules = home / TUNNIX_PRIVATE_MODULE_SUBDIR;
    fs::create_directories(modules);
    for (const char* module : {"tunnix-music.so", "tunnix-qt.so"}) {
        const fs::path built = fs::path(TUNNIX_BINARY).parent_path() / module;
        fs::copy_file(built, modules / module, fs::copy_options::overwrite_existing);
        fs::permissions(modules / module, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read);
    }
    return {program.string() + " --root", program};
}

XScreenSaverDaemon::XScreenSaverDaemon(Machine& m, const std::string& settings, bool with_sound,
                                       const ModuleInstaller& install)
    : m_(m), home_(m.scratch() / "xss") {
    // On deactivation the daemon's renderer kills the module and goes without waiting for it:
    // the module is then left to the nearest subreaper, which is this process, so that the
    // test sees how it ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (::geteuid() == 0) {
        as_.uid = 65534;  // nobody
        as_.gid = 65534;  // nogroup
    }
    fs::create_directories(home_ / "config" / "tunnix");
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    module_ = install(home_);
    write_file(home_ / "config" / "tunnix" / "control.ini", settings);
    fs::copy_file(TUNNIX_TUNE_FILE, home_ / "config" / "tunnix" / "kelvaro.mid");
    if (module_.listed)
        write_file(home_ / ".xscreensaver", "mode: one\nselected: 0\nsplash: False\nlock: False\n"
                                            "fade: False\nunfade: False\ntimeout: 0:30:00\n"
                                            "programs: " + module_.command + "\n");
    if (as_.uid != uid_t(-1)) {
        for (const auto& entry : fs::recursive_directory_iterator(home_))
            if (::lchown(entry.path().c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
        if (::chown(home_.c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
    }
    if (with_sound) sound_.emplace(env(), as_);
    StartOptions options = as_;
    options.log = (m_.scratch() / "xscreensaver.log").string();
    // Verbose: it then says how each child it reaped ended.
    daemon_ = Process({"xscreensaver", "-no-splash", "-verbose"}, env(), options);
    // Ready once it answers.
    ready_ = wait_until([&] { return command("-time"); }, 20s, 100ms);
}

XScreenSaverDaemon::~XScreenSaverDaemon() {
    command("-exit");
    if (!daemon_.wait_for_exit(5s)) daemon_.kill_and_reap();
    for (pid_t pid : modules()) ::kill(pid, SIGKILL);
}

std::string XScreenSaverDaemon::log() const {
    return read_file(m_.scratch() / "xscreensaver.log").value_or("");
}

bool XScreenSaverDaemon::command(const std::string& what) const {
    const RunResult r = run({"xscreensaver-command", what}, env(), 10s, as_);
    return r.finished && r.exit_code == 0;
}

RunResult XScreenSaverDaemon::run_as_user(const std::vector<std::string>& argv, const Env& extra,
                                          const std::string& log) const {
    Env environment;
    for (const std::string& variable : env()) {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }))
            environment.push_back(variable);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    StartOptions options = as_;
    options.log = log;
    return run(argv, environment, 20s, options);
}

std::optional<std::map<pid_t, int>> XScreenSaverDaemon::streams() const {
    if (!sound_) return std::nullopt;
    return sound_->streams();
}

Env XScreenSaverDaemon::env() const {
    return {"HOME=" + home_.string(), "DISPLAY=" + m_.x().display(), "PATH=/usr/bin:/bin",
            "XDG_RUNTIME_DIR=" + (home_ / "run").string(), "XDG_CONFIG_HOME=" + (home_ / "config").string()};
}

std::string module_settings(int size, int music) {
    return "[Screen Saver.Tunnix]\nSpeed= 1\nSize= " + std::to_string(size) + "\nMusic= " + std::to_string(music) +
           "\n";
}

std::set<pid_t> XScreenSaverDaemon::renderers() const { return processes_of(kRenderer); }

std::string XScreenSaverDaemon::how_it_ended(pid_t module) const {
    if (!wait_until([&] { return renderers().empty(); }, 10s)) return "the daemon's renderer is still there";
    int status = 0;
    if (::waitpid(module, &status, WNOHANG) == module) {
        if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) return "by SIGTERM";
        if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
        return "wait status " + std::to_string(status);
    }
    // The renderer reaped it before it went. Its verbose log calls every exit() "abnormally"
    // and gives the status; a death by the renderer's own SIGTERM is logged as normal, and
    // anything else is not.
    const std::string said = log();
    const std::string tag = "child pid " + std::to_string(module) + " ";
    for (size_t at = said.find(tag); at != std::string::npos; at = said.find(tag, at + 1)) {
        const std::string line = said.substr(at, said.find('\n', at) - at);
        for (const char* bad : {"abnormally", "unexpectedly", "crashed", "mysterious"})
            if (line.find(bad) != std::string::npos) return line;
    }
    return "by SIGTERM";
}

namespace {

// The mapped child windows of `window`, with their sizes.
std::vector<Rect> children_of(Display* x, ::Window window) {
    std::vector<Rect> found;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
            found.push_back({a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

void check_draws_in_the_daemons_window_until_deactivated(Machine& m, XScreenSaverDaemon& daemon) {
    ASSERT_TRUE(daemon.ready()) << "xscreensaver did not start";
    ASSERT_TRUE(daemon.command("-activate"));

    std::set<pid_t> modules;
    ASSERT_TRUE(wait_until([&] { return (modules = daemon.modules()).size() == 1; }, 20s, 20ms)) << "one module runs";
    // Size 5 on 800 pixels, black around it on the whole screen.
    const ExpectedFrames frames(FrameView{.box = {140, 105, 520, 390}});
    ASSERT_GE(m.wait_for_cell(frames, 20s), 0) << "the tunnel, at the settings file's size, black around it";

    // In the daemon's own window: ours is its child and covers it.
    const pid_t module = *modules.begin();
    const unsigned long owner = std::stoul(environment_of(module, "XSCREENSAVER_WINDOW"), nullptr, 0);
    ASSERT_NE(owner, 0u);
    Display* x = XOpenDisplay(m.x().display().c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(children_of(x, owner), (std::vector<Rect>{{0, 0, 800, 600}}));
    XCloseDisplay(x);

    EXPECT_TRUE(holds_throughout([&] { return process_alive(module); }, 3s, 50ms)) << "it never ends by itself";
    const int first = frames.match(m.x().screenshot());
    EXPECT_GE(m.wait_for_cell(frames, 10s, first), 0) << "the picture moves on";

    // How fast it ends after the daemon's SIGTERM is bench/module_exit.sh's to measure: the
    // time from -deactivate also holds the daemon's own steps and the machine's load.
    ASSERT_TRUE(daemon.command("-deactivate"));
    EXPECT_TRUE(wait_until([&] { return !process_alive(module); }, 10s)) << "it ends when the daemon deactivates";
    EXPECT_EQ(daemon.how_it_ended(module), "by SIGTERM") << "ended by the daemon's signal; the daemon said:\n"
                                                        << daemon.log();
}

}  // namespace tunnix::e2e
