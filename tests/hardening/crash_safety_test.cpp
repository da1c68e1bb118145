// The settings file survives the death of the program that saves it: a process that saves
// "control.ini" (which also holds other programs' sections) over and over is killed with
// SIGKILL a thousand times at random moments. After every kill the file is whole and is either
// the content before the save or the content after it, byte for byte. The moments come from a
// seed, printed; TUNNIX_SEED=<seed> replays a run's moments.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/posix/profile_file.h"
#include "settings/ini_text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the saving loop with its standard output on a pipe; returns the pid.
pid_t start_writer(const fs::path& file, const std::string& first, const std::string& second, int& out_fd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        execl(TUNNIX_PROFILE_WRITER_LOOP, TUNNIX_PROFILE_WRITER_LOOP, file.c_str(), "Screen Saver.Tunnix", "Size",
              first.c_str(), second.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    out_fd = fds[0];
    return pid;
}

// Waits for the loop's "r": the moment it starts saving, however long the program took to
// start (much longer under the sanitizers). False if it never came.
bool wait_until_saving(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return ::poll(&p, 1, 60000) == 1 && ::read(fd, &c, 1) == 1 && c == 'r';
}

size_t drain(int fd) {
    size_t total = 0;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) total += size_t(n);
    return total;
}

// The seed from TUNNIX_SEED when it holds a number, else a fresh one.
unsigned seed_for_this_run() {
    if (const char* given = std::getenv("TUNNIX_SEED")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(given, &end, 0);
        if (end != given && *end == '\0') return unsigned(value);
        ADD_FAILURE() << "TUNNIX_SEED=" << given << " is not a number";
    }
    return std::random_device{}();
}

TEST(CrashSafety, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    constexpr int kKills = 1000;
    char pattern[] = "/var/tmp/tunnix-crash-XXXXXX";  // a real disk, where fsync does work
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "control.ini";

    const std::string others =
        "; shared by every program\r\n[Desktop]\r\nWallpaper=(None)\r\nTileWallpaper=0\r\n\r\n"
        "[Screen Saver.Tunnix]\r\nSpeed= 3\r\nSize= 2\r\nMusic= 1\r\n\r\n"
        "[Screen Saver.Marquee]\r\nFont=Times New Roman\r\nText=" + std::string(3000, 'x') + "\r\n";
    const std::string with_a = tunnix::ini::write_string_to_text(others, "Screen Saver.Tunnix", "Size", " 4");
    const std::string with_b = tunnix::ini::write_string_to_text(others, "Screen Saver.Tunnix", "Size", " 10");
    ASSERT_NE(with_a, with_b);
    std::ofstream(file, std::ios::binary) << with_a;

    const unsigned seed = seed_for_this_run();
    std::cout << "seed " << seed << " (TUNNIX_SEED=" << seed << " replays it)" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    // Counted from the loop's first save: most kills fall within the first few saves, some
    // after the loop has run a while.
    std::uniform_int_distribution<int> delay_us(0, 30000);
    int old_kept = 0, new_found = 0, stale_temps = 0;
    size_t saves = 0;
    std::string current = with_a;
    for (int i = 0; i < kKills; ++i) {
        const bool holds_a = current == with_a;
        int out = -1;
        const pid_t pid = start_writer(file, holds_a ? " 10" : " 4", holds_a ? " 4" : " 10", out);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_until_saving(out)) << "the saving loop never began";
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving loop stopped by itself (exit " << WEXITSTATUS(status)
                                         << "): a save failed";
        saves += drain(out);
        ::close(out);

        const std::string now = read_all(file);
        ASSERT_TRUE(now == with_a || now == with_b)
            << "kill " << i << " (seed " << seed << ") left a file of " << now.size() << " bytes that is neither";
        (now == current ? old_kept : new_found) += 1;
        current = now;
        // A killed save may leave its temp file behind; it must never be the settings file.
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path() == file) continue;
            EXPECT_TRUE(e.path().filename().string().starts_with(".control.ini.")) << e.path();
            ++stale_temps;
            fs::remove(e.path());
        }
    }
    std::cout << kKills << " kills (seed " << seed << "): " << saves << " saves completed, the file changed " << new_found
              << " times between kills and not " << old_kept << " times; " << stale_temps
              << " temp files of killed saves were left\n";
    ::testing::Test::RecordProperty("saves", int(saves));
    ::testing::Test::RecordProperty("stale_temps", stale_temps);
    // The kills must have cut through saves, not only fallen between them.
    EXPECT_GT(new_found, kKills / 10);
    // A temp file gets its name only for the moment before the rename, so kills rarely catch
    // one; a save that names its temp file from the start left one for about every other kill.
    EXPECT_LE(stale_temps, kKills / 20);
    EXPECT_GT(saves, size_t(kKills / 10));

    // After all that, a save still works.
    EXPECT_TRUE(tunnix::posix::profile::write_string(file, "Screen Saver.Tunnix", "Size", " 7"));
    EXPECT_EQ(tunnix::posix::profile::read_int(file, "Screen Saver.Tunnix", "Size", -1), 7);
    fs::remove_all(dir);
}

}  // namespace
