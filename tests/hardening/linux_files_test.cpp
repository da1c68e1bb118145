// The Linux program with a settings folder whose path is longer than the 145-character
// directory buffer: the tune is looked for in that folder, never in a folder named by the
// first 144 characters of its path.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "machine.h"

namespace tunnix::hardening {
namespace {

namespace fs = std::filesystem;
using e2e::Process;
using e2e::Machine;
using e2e::Program;
using namespace std::chrono_literals;


std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LongConfigPath : public ::testing::TestWithParam<size_t> {};

// XDG_CONFIG_HOME of the given length. The tune is missing, so the program's trace names the
// file it tried: it must be the one in XDG_CONFIG_HOME/tunnix.
TEST_P(LongConfigPath, TheTuneIsLookedForInTheSettingsFolder) {
    Machine s(Program::Linux, 800, 600, 96);
    fs::path config = (s.scratch() / "c").string();
    const size_t length = GetParam();
    ASSERT_LT(config.string().size() + 2, length);
    while (config.string().size() < length) {  // folders of at most 100 characters
        const size_t left = length - config.string().size();
        config += left > 100 ? std::string(100, 'x') + "/" : std::string(left, 'x');
    }
    ASSERT_EQ(config.string().size(), length);
    fs::create_directories(config / "tunnix");
    std::ofstream(config / "tunnix" / "control.ini") << "[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 1\n";

    e2e::Env env = s.env();
    for (std::string& entry : env)
        if (entry.starts_with("XDG_CONFIG_HOME=")) entry = "XDG_CONFIG_HOME=" + config.string();
    env.push_back("TUNNIX_TRACE=1");
    const fs::path trace_file = s.scratch() / "trace.txt";
    const int trace_fd = ::open(trace_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(trace_fd, 0);
    e2e::StartOptions options;
    options.stderr_fd = trace_fd;
    Process saver(s.argv("/s"), env, options);
    ::close(trace_fd);
    ASSERT_TRUE(s.wait_for_saver_window()) << "the saver runs";

    std::string trace;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((trace = read_all(trace_file)).find("music: tune ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
    }
    const size_t at = trace.find("music: tune ");
    ASSERT_NE(at, std::string::npos) << trace;
    const std::string line = trace.substr(at, trace.find('\n', at) - at);
    const std::string dir = (config / "tunnix").string();
    EXPECT_TRUE(line == "music: tune " + dir + "/kelvaro.mid not played: No such file or directory" ||
                line == "music: tune " + dir + "\\kelvaro.mid not played: No such file or directory")
        << line;
    saver.kill_and_reap();
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongConfigPath,
                         ::testing::Values(size_t{100}, size_t{137}, size_t{138}, size_t{144}, size_t{150}, size_t{300}),
                         [](const auto& info) { return "Length" + std::to_string(info.param); });

}  // namespace
}  // namespace tunnix::hardening
