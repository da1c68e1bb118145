#pragma once
// Waking an event loop from elsewhere (another thread, a signal handler): a non-blocking pipe
// whose read end the loop polls with its connection; readable from a wake until the loop
// drains it.

namespace tunnix::posix {

// Reads everything waiting on a non-blocking descriptor away; true when something was there.
bool drain(int fd);

class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // The read end to poll; -1 without a pipe.
    int fd() const { return pipe_[0]; }
    // From any thread, and safe in a signal handler.
    void wake() const;
    void drain() const;

private:
    int pipe_[2] = {-1, -1};
};

}  // namespace tunnix::posix
