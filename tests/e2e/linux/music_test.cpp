// The saver with its tune while the audio side fails it: the sound server stopped, a server
// that takes the connection and never answers, a FIFO where the SoundFont should be, a
// SoundFont too big for the memory the process may have. The picture goes on, any ending ends
// the process at once, and it ends normally.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "machine.h"
#include "sound.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

// Where the program looks for the General MIDI SoundFont first (Debian's fluid-soundfont-gm;
// default-GM.sf2, its second choice, points here too).
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Size 0 on 800 by 600 at 120 DPI.
const FrameView kBox{{280, 210, 240, 180}};

// The program with the tune and music on, tracing to a log of its own.
struct MusicSaver {
    explicit MusicSaver(Machine& m) : log(m.scratch() / "saver.log"), env(m.env()), argv(m.argv("/s")) {
        m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 1\n");
        fs::copy_file(TUNNIX_TUNE_FILE, m.settings_dir() / "kelvaro.mid");
        env.push_back("TUNNIX_TRACE=1");
    }
    Process start() const { return Process(argv, env, StartOptions{.log = log.string()}); }
    bool traced(const std::string& text) const {
        const std::optional<std::string> lines = read_file(log);
        return lines && lines->find(text) != std::string::npos;
    }

    fs::path log;
    Env env;
    std::vector<std::string> argv;
};

// `argv` run in a mount namespace of its own where `file` stands in Debian's SoundFont's place;
// nothing when this machine cannot make one (neither root nor user namespaces).
std::optional<std::vector<std::string>> with_soundfont(const fs::path& file, const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped = {"unshare", "-m", "--propagation", "private"};
    if (::geteuid() != 0) wrapped.insert(wrapped.begin() + 1, "-Ur");
    std::vector<std::string> probe = wrapped;
    probe.push_back("true");
    if (run(probe, base_env()).exit_code != 0) return std::nullopt;
    wrapped.insert(wrapped.end(), {"sh", "-c", std::string("mount --bind \"$0\" ") + kSoundFont + " && exec \"$@\"",
                                   file.string()});
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// A unix socket that takes connections (the kernel's backlog does) and never answers.
class SilentSocket {
public:
    explicit SilentSocket(const fs::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~SilentSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    bool listening() const { return listening_; }
    // A client has connected and waits for an answer.
    bool connected() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// The picture moves on from one cell to another, again and again, while the audio side stays
// as it is: a window that waits for it never moves on again. How smoothly it moves meanwhile is
// bench/audio_hang.sh's to measure; the deadline only ends a run whose picture froze.
bool keeps_drawing(Machine& m, const ExpectedFrames& frames, int changes = 5) {
    int cell = m.wait_for_cell(frames, 10s);
    for (int i = 0; i < changes && cell >= 0; ++i) cell = m.wait_for_cell(frames, 10s, cell);
    return cell >= 0;
}

enum class Hang { StoppedServer, SilentServer, FifoSoundFont };
enum class Ending { Sigterm, Sigint, Key, Click };

const char* name_of(Hang h) {
    switch (h) {
        case Hang::StoppedServer: return "StoppedServer";
        case Hang::SilentServer: return "SilentServer";
        case Hang::FifoSoundFont: return "FifoSoundFont";
    }
    return "?";
}

const char* name_of(Ending e) {
    switch (e) {
        case Ending::Sigterm: return "SIGTERM";
        case Ending::Sigint: return "SIGINT";
        case Ending::Key: return "Key";
        case Ending::Click: return "Click";
    }
    return "?";
}

void PrintTo(Hang h, std::ostream* os) { *os << name_of(h); }
void PrintTo(Ending e, std::ostream* os) { *os << name_of(e); }

class AudioHang : public ::testing::TestWithParam<std::tuple<Hang, Ending>> {};

TEST_P(AudioHang, TheSaverDrawsOnAndEndsAtOnce) {
    const auto [hang, ending] = GetParam();
    Machine m(Program::Linux);
    MusicSaver saver(m);
    std::optional<SoundServer> sound;
    std::optional<SilentSocket> silent;
    switch (hang) {
        case Hang::StoppedServer:
            sound.emplace(m.env());
            ASSERT_TRUE(sound->ready()) << "PulseAudio did not start";
            break;
        case Hang::SilentServer:
            silent.emplace(m.scratch() / "silent");
            ASSERT_TRUE(silent->listening());
            saver.env.push_back("PULSE_SERVER=unix:" + (m.scratch() / "silent").string());
            break;
        case Hang::FifoSoundFont: {
            const fs::path fifo = m.scratch() / "fifo.sf2";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
            std::optional<std::vector<std::string>> wrapped = with_soundfont(fifo, saver.argv);
            if (!wrapped) GTEST_SKIP() << "no private mount namespace here to put a FIFO in the SoundFont's place";
            saver.argv = *wrapped;
            break;
        }
    }
    Process p = saver.start();
    const ExpectedFrames frames(kBox);
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0) << "the saver shows the tunnel";

    // The player is caught in the audio side.
    switch (hang) {
        case Hang::StoppedServer:
            ASSERT_TRUE(wait_until([&] {
                const std::optional<std::map<pid_t, int>> streams = sound->streams();
                return streams && streams->count(p.pid()) == 1;
            }, 30s, 50ms)) << "the tune plays";
            sound->stop_answering();
            break;
        case Hang::SilentServer:
            ASSERT_TRUE(wait_until([&] { return silent->connected(); }, 30s)) << "the player connects to the server";
            break;
        case Hang::FifoSoundFont:
            ASSERT_TRUE(wait_until([&] { return saver.traced("not a regular file"); }, 30s))
                << "the player meets the FIFO";
            break;
    }
    EXPECT_TRUE(keeps_drawing(m, frames)) << "the picture froze while the audio side hung";

    switch (ending) {
        case Ending::Sigterm: p.signal(SIGTERM); break;
        case Ending::Sigint: p.signal(SIGINT); break;
        case Ending::Key: ASSERT_TRUE(m.x().xdotool({"key", "a"})); break;
        case Ending::Click: ASSERT_TRUE(m.x().xdotool({"click", "1"})); break;
    }
    // The audio side stays stuck (the server stopped, the socket silent, the FIFO without a
    // writer), so a saver that waited for it would never end. How fast it ends is
    // bench/audio_hang.sh's to measure.
    EXPECT_TRUE(p.wait_for_exit(m.end_timeout())) << "the saver waited for the audio side";
    switch (ending) {
        case Ending::Sigterm: EXPECT_EQ(p.end_signal(), SIGTERM); break;
        case Ending::Sigint: EXPECT_EQ(p.end_signal(), SIGINT); break;
        case Ending::Key:
        case Ending::Click: EXPECT_EQ(p.exit_code(), 0); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, AudioHang,
                         ::testing::Combine(::testing::Values(Hang::StoppedServer, Hang::SilentServer,
                                                              Hang::FifoSoundFont),
                                            ::testing::Values(Ending::Sigterm, Ending::Sigint, Ending::Key,
                                                              Ending::Click)),
                         [](const auto& info) {
                             return std::string(name_of(std::get<0>(info.param))) + "_" +
                                    name_of(std::get<1>(info.param));
                         });

// A General MIDI SoundFont of one sample, `sample_bytes` long (a hole in the file: it costs no
// disk), that every melodic program of bank 0 plays.
void write_soundfont(const fs::path& file, uint32_t sample_bytes) {
    auto u16 = [](uint32_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    auto u32 = [&](uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    auto name = [](const std::string& n) { return n + std::string(20 - n.size(), '\0'); };
    auto chunk = [&](const std::string& id, std::string data) {
        if (data.size() % 2) data += '\0';
        return id + u32(uint32_t(data.size())) + data;
    };
    constexpr uint32_t kPrograms = 128;
    std::string phdr, pbag, pgen;
    for (uint32_t p = 0; p < kPrograms; ++p) {
        phdr += name("P" + std::to_string(p)) + u16(p) + u16(0) + u16(p) + u32(0) + u32(0) + u32(0);
        pbag += u16(p) + u16(0);
        pgen += u16(41) + u16(0);  // instrument 0
    }
    phdr += name("EOP") + u16(0) + u16(0) + u16(kPrograms) + u32(0) + u32(0) + u32(0);
    pbag += u16(kPrograms) + u16(0);
    pgen += u16(0) + u16(0);
    const std::string inst = name("I") + u16(0) + name("EOI") + u16(1);
    const std::string ibag = u16(0) + u16(0) + u16(1) + u16(0);
    const std::string igen = u16(53) + u16(0) + u16(0) + u16(0);  // sample 0
    const uint32_t end = sample_bytes / 2 - 46;  // the format wants 46 silent samples after
    const std::string shdr = name("S") + u32(0) + u32(end) + u32(8) + u32(end - 8) + u32(44100) + char(60) +
                             char(0) + u16(0) + u16(1) + name("EOS") + std::string(26, '\0');
    const std::string info = "INFO" + chunk("ifil", u16(2) + u16(1)) + chunk("isng", std::string("EMU8000\0", 8)) +
                             chunk("INAM", std::string("Huge\0\0", 6));
    const std::string pdta = "pdta" + chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", std::string(10, '\0')) +
                             chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                             chunk("imod", std::string(10, '\0')) + chunk("igen", igen) + chunk("shdr", shdr);
    const std::string sdta = "sdta" + std::string("smpl") + u32(sample_bytes);
    const uint32_t riff = uint32_t(4 + 8 + info.size() + 8 + sdta.size() + 8 + pdta.size()) + sample_bytes;
    std::ofstream out(file, std::ios::binary);
    out << "RIFF" << u32(riff) << "sfbk" << chunk("LIST", info) << "LIST" << u32(uint32_t(sdta.size()) + sample_bytes)
        << sdta;
    out.seekp(sample_bytes, std::ios::cur);
    out << chunk("LIST", pdta);
}

// A SoundFont whose samples do not fit in the memory the process may have: FluidSynth fails to
// allocate them. Beside it, Debian's under the same limit, which plays: the limit alone leaves
// the music alone.
TEST(MusicMemory, ASoundFontThatDoesNotFitLeavesTheSaverRunningInSilence) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit fits this build";
#endif
    // The saver with the tune playing takes well under 1 GiB of address space here.
    constexpr uint64_t kLimit = 1536ull << 20;
    const struct {
        const char* name;
        uint32_t sample_bytes;  // 0: Debian's SoundFont
    } cases[] = {{"Debian's SoundFont", 0}, {"a SoundFont with 3 GiB of samples", 3u << 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(Program::Linux);
        MusicSaver saver(m);
        SoundServer sound(m.env());
        ASSERT_TRUE(sound.ready()) << "PulseAudio did not start";
        saver.argv.insert(saver.argv.begin(), {"prlimit", "--as=" + std::to_string(kLimit)});
        if (c.sample_bytes != 0) {
            const fs::path huge = m.scratch() / "huge.sf2";
            write_soundfont(huge, c.sample_bytes);
            std::optional<std::vector<std::string>> wrapped = with_soundfont(huge, saver.argv);
            if (!wrapped) GTEST_SKIP() << "no private mount namespace here to put a SoundFont in Debian's one's place";
            saver.argv = *wrapped;
        }
        Process p = saver.start();
        const ExpectedFrames frames(kBox);
        ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0) << "the saver shows the tunnel";

        auto playing = [&] {
            const std::optional<std::map<pid_t, int>> streams = sound.streams();
            return streams && streams->count(p.pid()) == 1;
        };
        if (c.sample_bytes == 0) {
            EXPECT_TRUE(wait_until(playing, 30s, 50ms)) << "the tune plays";
        } else {
            EXPECT_TRUE(wait_until([&] { return saver.traced("the tune's instruments could not be loaded"); }, 30s))
                << "the player gives up on the samples it could not read";
            EXPECT_FALSE(playing()) << "the music stays silent";
        }
        EXPECT_TRUE(keeps_drawing(m, frames));
        ASSERT_TRUE(p.running()) << "the saver ended by itself";
        ASSERT_TRUE(m.x().xdotool({"key", "a"}));
        EXPECT_TRUE(p.wait_for_exit(m.end_timeout()));
        EXPECT_EQ(p.exit_code(), 0);
    }
}

}  // namespace
}  // namespace tunnix::e2e
