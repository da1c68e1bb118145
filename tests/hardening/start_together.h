#pragma once
// Starts many copies of a program at the same moment: each child is forked first and waits on
// a shared pipe; closing the pipe's write end wakes them all at once, and each then execs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tunnix::hardening {

class StartTogether {
public:
    StartTogether(int copies, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        for (int i = 0; i < copies; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[1]);
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::setpgid(0, 0);
                char c;
                while (::read(fds[0], &c, 1) < 0) {
                }
                ::execvpe(args[0], args.data(), envp.data());
                ::_exit(127);
            }
            if (pid > 0) pids_.push_back(pid);
        }
        ::close(fds[0]);
        release_fd_ = fds[1];
    }

    ~StartTogether() {
        release();
        for (size_t i = 0; i < pids_.size(); ++i) {
            if (reaped_[i]) continue;
            ::kill(pids_[i], SIGKILL);
            int status;
            ::waitpid(pids_[i], &status, 0);
        }
    }

    StartTogether(const StartTogether&) = delete;
    StartTogether& operator=(const StartTogether&) = delete;

    void release() {
        if (release_fd_ >= 0) ::close(release_fd_);
        release_fd_ = -1;
        reaped_.resize(pids_.size(), false);
        status_.resize(pids_.size(), 0);
    }

    int copies() const { return int(pids_.size()); }
    pid_t pid(int i) const { return pids_[size_t(i)]; }

    // Reaps whatever has ended; returns how many copies are still running.
    int running() {
        int n = 0;
        for (size_t i = 0; i < pids_.size(); ++i) {
            if (reaped_[i]) continue;
            int status = 0;
            if (::waitpid(pids_[i], &status, WNOHANG) == pids_[i]) {
                reaped_[i] = true;
                status_[i] = status;
            } else {
                ++n;
            }
        }
        return n;
    }

    // The copies that ended, and how many of them exited with status 0.
    int ended() const { return int(std::count(reaped_.begin(), reaped_.end(), true)); }
    int ended_cleanly() const {
        int n = 0;
        for (size_t i = 0; i < pids_.size(); ++i)
            if (reaped_[i] && WIFEXITED(status_[i]) && WEXITSTATUS(status_[i]) == 0) ++n;
        return n;
    }
    // How each copy that did not end cleanly ended ("copy 3: exit 1, copy 7: signal 9"), for a
    // failure's message.
    std::string unclean() const {
        std::string said;
        for (size_t i = 0; i < pids_.size(); ++i) {
            if (!reaped_[i] || (WIFEXITED(status_[i]) && WEXITSTATUS(status_[i]) == 0)) continue;
            if (!said.empty()) said += ", ";
            said += "copy " + std::to_string(i) + ": " +
                    (WIFEXITED(status_[i]) ? "exit " + std::to_string(WEXITSTATUS(status_[i]))
                                           : "signal " + std::to_string(WTERMSIG(status_[i])));
        }
        return said;
    }
    // The one still running, or -1.
    pid_t survivor() const {
        for (size_t i = 0; i < pids_.size(); ++i)
            if (!reaped_[i]) return pids_[i];
        return -1;
    }

private:
    std::vector<pid_t> pids_;
    std::vector<bool> reaped_;
    std::vector<int> status_;
    int release_fd_ = -1;
};

}  // namespace tunnix::hardening
