#include "machine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "saver/tunnix_form.h"
#include "setup/setup_form.h"

namespace tunnix::e2e {

namespace fs = std::filesystem;

const char* name_of(Program p) {
    switch (p) {
        case Program::Linux: return "linux";
        case Program::Win64: return "wine64";
        case Program::Win32: return "wine32";
    }
    return "?";
}

std::optional<std::string> cannot_run(Program p) {
    if (p != Program::Win32) return std::nullopt;
    // Asked once: the answer is the kernel's and does not change while the tests run.
    static const std::optional<std::string> answer = []() -> std::optional<std::string> {
        const char* loader = "/usr/lib/wine/wine";
        char* const args[] = {const_cast<char*>(loader), const_cast<char*>("--version"), nullptr};
        char* const no_env[] = {nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, loader, &quiet, nullptr, args, no_env);
        posix_spawn_file_actions_destroy(&quiet);
        if (error == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        if (error == ENOEXEC)
            return std::string("this machine's kernel cannot run 32-bit programs (") + loader + ": " +
                   std::strerror(error) + ")";
        return std::nullopt;  // missing or broken: the test runs and says what is wrong
    }();
    return answer;
}

std::string dialog_caption() { return std::string(kSetUpFormDesc.caption); }
std::string saver_caption() { return std::string(kTunnixFormDesc.caption); }

Machine::Machine(Program program, int width, int height, int dpi, ScreenSize largest, int depth)
    : program_(program), x_(width, height, dpi, largest, depth), scratch_("tunnix-e2e") {
    if (windows()) {
        wine_ = std::make_unique<WineSession>(program == Program::Win64 ? WineArch::Win64 : WineArch::Win32,
                                              x_.display(), dpi);
    } else {
        fs::create_directories(scratch() / "config");
        fs::create_directories(scratch() / "home");
        fs::create_directories(scratch() / "run");
        fs::permissions(scratch() / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The folder itself is private, but a test may run the program as another user.
        fs::permissions(scratch(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::replace);
    }
    // Without a window manager the keyboard goes to the window under the pointer: it rests in
    // the middle, where the dialog and the saver come up.
    if (!x_.xdotool({"mousemove", std::to_string(width / 2), std::to_string(height / 2)}))
        throw std::runtime_error("xdotool cannot move the pointer");
}

Machine::~Machine() = default;

fs::path Machine::settings_dir() const {
    return wine_ ? wine_->windows_dir() : scratch() / "config" / "tunnix";
}

fs::path Machine::settings_file() const { return settings_dir() / "control.ini"; }

void Machine::write_settings(const std::string& text) const {
    fs::create_directories(settings_dir());
    write_file(settings_file(), text);
}

std::optional<std::string> Machine::settings_text() const { return read_file(settings_file()); }

std::vector<std::string> Machine::argv(const std::string& arguments) const {
    if (wine_) return wine_->saver_argv(arguments);
    std::vector<std::string> argv{TUNNIX_BINARY};
    std::istringstream words(arguments);
    for (std::string w; words >> w;) argv.push_back(w);
    return argv;
}

Env Machine::env() const {
    if (wine_) return wine_->env();
    return x_.env({"XDG_CONFIG_HOME=" + (scratch() / "config").string(),
                   "XDG_RUNTIME_DIR=" + (scratch() / "run").string(), "HOME=" + (scratch() / "home").string()});
}

Process Machine::start(const std::string& arguments, StartOptions options) const {
    if (wine_ && options.log.empty()) options.log = wine_->log();
    return Process(argv(arguments), env(), options);
}

std::optional<TopLevel> Machine::wait_for_dialog() {
    const std::string caption = dialog_caption();
    std::optional<TopLevel> found;
    wait_until(
        [&] {
            found = x_.window_titled(caption);
            return found && (windows() || x_.focus_top_level() == found->id);
        },
        start_timeout(), 10ms);
    if (found && !windows() && x_.focus_top_level() != found->id) return std::nullopt;
    return found;
}

std::optional<TopLevel> Machine::wait_for_saver_window() { return x_.wait_for_window(saver_caption(), start_timeout()); }

bool Machine::type(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    return x_.xdotool(args);
}

int Machine::wait_for_cell(const ExpectedFrames& frames, milliseconds timeout, int not_this) {
    int cell = -1;
    wait_until(
        [&] {
            Image shot = x_.screenshot();
            cell = frames.match(shot);
            if (cell < 0 || cell == not_this) return false;
            last_shot_ = std::move(shot);
            return true;
        },
        timeout, 1ms);
    return cell >= 0 && cell != not_this ? cell : -1;
}

}  // namespace tunnix::e2e
