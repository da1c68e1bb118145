/*
 * Child processes for the tests: Process forks, sets up the child's descriptors, group, user and
 * death signal in exec_child, execs it, and owns it until reaped, killing it with SIGKILL when
 * destroyed or overwritten. run builds on Process to collect a command's standard output through a
 * pipe within a deadline. The rest reads /proc to find live processes by executable and one
 * variable of a process's environment, and base_env gives the variables a child starts from.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include "files.h"
#include "wait.h"

namespace tunnix::e2e {

namespace {

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const Env& env, const StartOptions& options,
                             pid_t parent) {
    // Only the descriptors asked for survive into the child.
    const int log = options.log.empty() ? -1 : ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null_out = ::open("/dev/null", O_WRONLY);
    // Standard output goes to stdout_fd if given, else the log, else /dev/null; standard error
    // likewise, except that TUNNIX_E2E_SHOW_STDERR leaves it as inherited.
    const int out = options.stdout_fd >= 0 ? options.stdout_fd : log >= 0 ? log : null_out;
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(out, 1);
    if (options.stderr_fd >= 0) {
        ::dup2(options.stderr_fd, 2);
    } else if (!getenv("TUNNIX_E2E_SHOW_STDERR")) {
        ::dup2(log >= 0 ? log : null_out, 2);
    }
    // Closing stops at 4096 even if the limit is higher; past descriptor 2 only keep_fds stay
    // open.
    const long max_fd = std::min(::sysconf(_SC_OPEN_MAX), 4096L);
    for (int fd = 3; fd < max_fd; ++fd)
        if (std::find(options.keep_fds.begin(), options.keep_fds.end(), fd) == options.keep_fds.end()) ::close(fd);
    ::setpgid(0, 0);
    // The user changes only when a uid is given and this runs as root, dropping supplementary
    // groups, then gid, then uid, since after setuid the others are no longer allowed; 126 reports
    // a failed change.
    if (options.uid != uid_t(-1) && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(options.gid) != 0 || ::setuid(options.uid) != 0) ::_exit(126);
    }
    // A test that dies (a crash, ctest's timeout) takes its Xvfb and programs with it. Set
    // after the change of user, which clears it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl, no signal will come; the pid check catches that and exits
    // with 125.
    if (::getppid() != parent) ::_exit(125);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Env& env, const StartOptions& options) {
    if (argv.empty()) throw std::invalid_argument("no program");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child never returns from here: exec_child either execs or exits.
    if (pid_ == 0) exec_child(argv, env, options, parent);
}

Process::~Process() { kill_and_reap(); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

// The current child is killed and reaped before taking over the other's, and the other is left
// with no pid so its destructor does nothing.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        status_ = other.status_;
        other.pid_ = -1;
        other.reaped_ = false;
    }
    return *this;
}

bool Process::running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    // With WNOHANG, 0 means still running and the pid means it has just ended, its status kept; an
    // error also counts as not running.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = status;
        return false;
    }
    return r == 0;
}

bool Process::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return wait_until([&] { return !running(); }, deadline, 2ms);
}

bool Process::stays_running(std::chrono::milliseconds period) {
    return holds_throughout([&] { return running(); }, period);
}

int Process::exit_code() const { return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

bool Process::killed_by_signal() const { return reaped_ && WIFSIGNALED(status_); }

int Process::end_signal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

void Process::signal(int sig) const {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void Process::kill_and_reap() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = status;
}

RunResult run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout,
              const std::string& log) {
    StartOptions options;
    options.log = log;
    return run(argv, env, timeout, std::move(options));
}

RunResult run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout,
              StartOptions options) {
    int pipe_fds[2];
    // Close-on-exec keeps the pipe's original ends out of the child; dup2 onto standard output
    // gives it a descriptor without that flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    options.stdout_fd = pipe_fds[1];
    Process p(argv, env, options);
    ::close(pipe_fds[1]);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{pipe_fds[0], POLLIN, 0};
        // Waits at most 100 ms at a time so the deadline is checked often; a read error or an
        // empty poll just loops until the deadline.
        if (::poll(&pfd, 1, int(std::min<long>(left.count(), 100))) > 0) {
            const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (n > 0) {
                result.output.append(buffer, size_t(n));
                continue;
            }
            if (n == 0) break;  // the command closed its output
        }
    }
    ::close(pipe_fds[0]);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Whatever time the reading left goes to waiting for exit; if none is left the check is
    // immediate and the destructor kills the child.
    result.finished = p.wait_for_exit(std::max(left, 0ms));
    result.exit_code = p.exit_code();
    return result;
}

bool process_alive(pid_t pid) {
    const std::optional<std::string> stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    // The state follows the command name, which may itself hold blanks and parentheses.
    const size_t paren = stat->rfind(')');
    // For "123 (a b) S ..." the last ')' ends the name and the state letter is two places after
    // it; Z and X mean zombie and dead.
    if (paren == std::string::npos || paren + 2 >= stat->size()) return false;
    const char state = (*stat)[paren + 2];
    return state != 'Z' && state != 'X';
}

std::set<pid_t> processes_of(const std::filesystem::path& exe) {
    std::set<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        std::error_code link_ec;
        if (std::filesystem::read_symlink(entry.path() / "exe", link_ec) == exe && process_alive(pid))
            found.insert(pid);
    }
    return found;
}

std::string environment_of(pid_t pid, const std::string& name) {
    const std::optional<std::string> vars = read_file("/proc/" + std::to_string(pid) + "/environ");
    if (!vars) return {};
    const std::string prefix = name + "=";
    // Entries are NUL-separated NAME=value; matching with the '=' keeps FOO from matching FOOBAR.
    for (size_t at = 0; at < vars->size();) {
        size_t end = vars->find('\0', at);
        if (end == std::string::npos) end = vars->size();
        if (vars->compare(at, prefix.size(), prefix) == 0) return vars->substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

Env base_env(const Env& extra) {
    Env env;
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TUNNIX_E2E_SHOW_STDERR"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    // The suppressions file is always given, with any LSAN_OPTIONS from the test's own environment
    // appended; extra comes last.
    std::string lsan = "LSAN_OPTIONS=suppressions=" TUNNIX_LSAN_SUPPRESSIONS;
    if (const char* value = std::getenv("LSAN_OPTIONS")) lsan += std::string(":") + value;
    env.push_back(lsan);
    env.push_back("LANG=C.UTF-8");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace tunnix::e2e
