// The program runs as its own only the modules nobody else can have put in its way: a copy of
// the program in a prefix of its own looks for them in <prefix>/lib/.../tunnix (where a package
// puts them), and a module there that another user could have planted, or that is cut short or
// no module of ours, is not loaded. The setup dialog then says why, in one line on stderr, and
// ends with exit code 1; the saver without its music module plays on in silence.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "files.h"
#include "machine.h"
#include "process.h"
#include "wait.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr uid_t kStranger = 12345;  // another user, with no account

const fs::path kBuilt = fs::path(TUNNIX_BINARY).parent_path();

void own(const fs::path& path, uid_t owner, mode_t mode) {
    if (::chown(path.c_str(), owner, owner) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot set up " + path.string());
}

// A package's layout under `prefix`: the program in bin/, its modules' folder empty. Every
// folder of it belongs to `owner`; the prefix itself gets `prefix_mode`.
struct Prefix {
    fs::path root, program, modules;

    Prefix(const fs::path& at, uid_t owner, mode_t prefix_mode) : root(at) {
        program = root / "bin" / "tunnix";
        modules = root / TUNNIX_PRIVATE_MODULE_SUBDIR;
        fs::create_directories(program.parent_path());
        fs::create_directories(modules);
        fs::copy_file(TUNNIX_BINARY, program);
        for (fs::path p = modules; p != root; p = p.parent_path()) own(p, owner, 0755);
        own(program.parent_path(), owner, 0755);
        own(program, owner, 0755);
        own(root, 0, prefix_mode);
    }
    // A module file made from `bytes` of `from`, with its owner and mode.
    void put(const char* name, const fs::path& from, size_t bytes, uid_t owner, mode_t mode) const {
        std::string content = read_file(from).value();
        content.resize(std::min(content.size(), bytes));
        write_file(modules / name, content);
        own(modules / name, owner, mode);
    }
};

bool installed_module_serves() { return fs::exists(fs::path(TUNNIX_PRIVATE_MODULE_DIR) / "tunnix-qt.so"); }

TEST(ModuleTrust, TheSetupDialogRefusesAModuleItCannotTrustAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
    if (installed_module_serves()) GTEST_SKIP() << "an installed tunnix-qt.so would show the dialog";
    const size_t all = ~size_t(0);
    struct Case {
        const char* name;
        uid_t user;         // who runs the program
        mode_t prefix_mode;
        std::function<void(const Prefix&)> plant;
        std::string why;    // after the module's path (or, when it starts with "no ", all of it)
        bool display = true;
    } cases[] = {
        {"a module in a world-writable sticky folder (1777), run by the user whose folders hold it", kNobody, 01777,
         [](const Prefix& p) { p.put("tunnix-qt.so", TUNNIX_PLANTED_MODULE, all, kNobody, 0644); },
         " not loaded: <prefix>: a folder that others may write to"},
        {"another user's module in the user's own folders", 0, 0755,
         [](const Prefix& p) { p.put("tunnix-qt.so", TUNNIX_PLANTED_MODULE, all, kStranger, 0644); },
         " not loaded: another user's file"},
        {"a module anyone may write to (0666)", 0, 0755,
         [](const Prefix& p) { p.put("tunnix-qt.so", TUNNIX_PLANTED_MODULE, all, 0, 0666); },
         " not loaded: a file others may write to"},
        {"tunnix-qt.so cut to 100,000 bytes", 0, 0755,
         [](const Prefix& p) { p.put("tunnix-qt.so", kBuilt / "tunnix-qt.so", 100000, 0, 0644); },
         " not loaded: cut short: a loaded segment reaches past the end of the file"},
        {"an empty tunnix-qt.so", 0, 0755,
         [](const Prefix& p) { p.put("tunnix-qt.so", kBuilt / "tunnix-qt.so", 0, 0, 0644); },
         " not loaded: too short for an ELF header"},
        {"another of our modules in its place", 0, 0755,
         [](const Prefix& p) { p.put("tunnix-qt.so", kBuilt / "tunnix-music.so", all, 0, 0644); },
         "tunnix-qt.so is not this program's module: it has no tunnix_qt_module"},
        {"no module at all", 0, 0755, [](const Prefix&) {},
         "no tunnix-qt.so in <modules> " TUNNIX_PRIVATE_MODULE_DIR},
        {"no module and no display", 0, 0755, [](const Prefix&) {},
         "no tunnix-qt.so in <modules> " TUNNIX_PRIVATE_MODULE_DIR, false},
    };
    Machine m(Program::Linux);
    const fs::path marks = m.scratch() / "marks";
    fs::create_directories(marks);
    own(marks, 0, 0777);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Prefix prefix(m.scratch() / ("prefix-" + std::to_string(n)), c.user, c.prefix_mode);
        c.plant(prefix);

        Env env = m.env();
        if (!c.display) std::erase_if(env, [](const std::string& v) { return v.rfind("DISPLAY=", 0) == 0; });
        env.push_back("TUNNIX_TEST_PLANTED_MARK=" + (marks / "planted").string());
        StartOptions options;
        options.log = (m.scratch() / ("stderr-" + std::to_string(n++))).string();
        if (c.user != 0) options.uid = options.gid = c.user;
        Process p({prefix.program.string(), "/c"}, env, options);
        ASSERT_TRUE(p.wait_for_exit(m.start_timeout())) << "it neither showed the dialog nor ended";
        EXPECT_EQ(p.exit_code(), 1) << "-1: killed by signal " << p.end_signal();
        EXPECT_FALSE(fs::exists(marks / "planted")) << "the planted module ran";

        std::string why = c.why;
        for (const auto& [name, path] : {std::pair{"<prefix>", prefix.root}, std::pair{"<modules>", prefix.modules}})
            if (const size_t at = why.find(name); at != std::string::npos) why.replace(at, std::strlen(name), path.string());
        if (why.rfind(" not loaded", 0) == 0) why = (prefix.modules / "tunnix-qt.so").string() + why;
        EXPECT_EQ(read_file(options.log).value_or(""), "tunnix: cannot show the setup dialog: " + why + "\n");
    }
}

// The music module cut short: the saver comes up, and plays on in silence, saying nothing
// unless the trace is asked for.
TEST(ModuleTrust, TheSaverPlaysOnSilentWithoutAMusicModuleItCannotLoad) {
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        Machine m(Program::Linux, 800, 600, 96);
        m.write_settings("[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 1\n");
        fs::copy_file(TUNNIX_TUNE_FILE, m.settings_dir() / "kelvaro.mid");
        const Prefix prefix(m.scratch() / "prefix", 0, 0755);
        prefix.put("tunnix-music.so", kBuilt / "tunnix-music.so", 50000, 0, 0644);

        Env env = m.env();
        if (traced) env.push_back("TUNNIX_TRACE=1");
        StartOptions options;
        options.log = (m.scratch() / "stderr").string();
        Process saver({prefix.program.string(), "/s"}, env, options);
        const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
        ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0) << read_file(options.log).value_or("");
        const std::string refused = "tunnix-music.so not loaded: cut short";
        if (traced) {
            EXPECT_TRUE(wait_until([&] { return read_file(options.log).value_or("").find(refused) != std::string::npos; },
                                   20s))
                << read_file(options.log).value_or("");
        }
        ASSERT_TRUE(saver.running()) << "the saver ended by itself";
        ASSERT_TRUE(m.x().xdotool({"key", "a"}));
        EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
        EXPECT_EQ(saver.exit_code(), 0);
        if (!traced) {
            EXPECT_EQ(read_file(options.log).value_or(""), "") << "the silent fallback stays silent";
        }
    }
}

}  // namespace
}  // namespace tunnix::e2e
