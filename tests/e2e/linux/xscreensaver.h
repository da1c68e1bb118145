#pragma once
// The XScreenSaver daemon (xscreensaver 6) with our program as its one module, run as an
// unprivileged user since the daemon will not run modules as root; and the case every build of
// the module must pass under it. The module tests run the build's program; the package tests
// the one the Debian package installs.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine.h"
#include "sound.h"

namespace tunnix::e2e {

inline const char* const kRenderer = "/usr/libexec/xscreensaver/xscreensaver-gfx";

// The module as the daemon is to run it.
struct ModuleInstall {
    std::string command;            // its line in the daemon's programs list
    std::filesystem::path program;  // the file its processes run (their /proc/N/exe)
    // False: the daemon starts with no ~/.xscreensaver, so its own defaults, and the case puts
    // the module in the list.
    bool listed = true;
};

// Lays the module out in the daemon user's home (that user may not read the build tree).
using ModuleInstaller = std::function<ModuleInstall(const std::filesystem::path& home)>;

// The build's program, copied into the home, run with --root.
ModuleInstall install_built_program(const std::filesystem::path& home);

// The daemon and everything it needs (a config folder with control.ini and the tune, a runtime
// folder, a sound server when asked), owned by the user it runs as.
class XScreenSaverDaemon {
public:
    XScreenSaverDaemon(Machine& m, const std::string& settings, bool with_sound,
                       const ModuleInstaller& install = install_built_program);
    ~XScreenSaverDaemon();
    XScreenSaverDaemon(const XScreenSaverDaemon&) = delete;
    XScreenSaverDaemon& operator=(const XScreenSaverDaemon&) = delete;

    bool ready() const { return ready_; }
    bool sound_ready() const { return sound_ && sound_->ready(); }
    std::set<pid_t> modules() const { return processes_of(module_.program); }
    // What the daemon said (its stderr).
    std::string log() const;
    // The daemon's renderer processes (xscreensaver-gfx), which run the modules.
    std::set<pid_t> renderers() const;
    // How a module that has ended ended ("by SIGTERM", "exit code 0", "signal Aborted", ...), once the
    // renderer that ran it has gone too.
    std::string how_it_ended(pid_t module) const;

    // xscreensaver-command as the daemon's user.
    bool command(const std::string& what) const;
    // Any command as the daemon's user, in its environment with `extra`'s variables in place of
    // its own; its stderr goes to `log` when given.
    RunResult run_as_user(const std::vector<std::string>& argv, const Env& extra = {}, const std::string& log = {}) const;
    const std::filesystem::path& home() const { return home_; }
    const ModuleInstall& module() const { return module_; }

    // How many streams each process plays into the sound server; nothing when it did not answer.
    std::optional<std::map<pid_t, int>> streams() const;

private:
    Env env() const;

    Machine& m_;
    std::filesystem::path home_;
    StartOptions as_;
    ModuleInstall module_;
    // Declared before the daemon: it goes after the daemon and its modules.
    std::optional<SoundServer> sound_;
    Process daemon_;
    bool ready_ = false;
};

// control.ini with these settings.
std::string module_settings(int size, int music);

// The one-monitor case, on an 800 by 600 machine whose daemon's settings say Size 5 and no
// music: once activated, one module draws the tunnel at that size in the daemon's own window,
// never ends by itself and animates; deactivated, it ends within 1.5 s, and the daemon saw it
// end cleanly (not by a signal, not with an error status).
void check_draws_in_the_daemons_window_until_deactivated(Machine& m, XScreenSaverDaemon& daemon);

}  // namespace tunnix::e2e
