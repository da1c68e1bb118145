// The trace on Linux: the stderr sink only with TUNNIX_TRACE=1, and a line saying why for the
// failures that stay silent for the user (a tune not played, a settings write that failed).

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "linux_services_fixture.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/trace_stderr.h"
#include "platform/posix/tune_file.h"
#include "runtime/trace.h"

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScratchDir;
using test::write_bytes;

// Only the exact value "1" installs the stderr sink, so a trailing blank, "yes", "0", empty and
// unset all stay silent.
TEST(TraceToStderr, OnlyWhenAskedWithOne) {
    struct Case {
        const char* value;  // null: unset
        bool traced;
    };
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"1 ", false}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string("TUNNIX_TRACE=\"") + c.value + "\"" : "TUNNIX_TRACE unset");
        ScopedEnv env("TUNNIX_TRACE", c.value);
        // Clears the sink left by the previous case, so a "1" case cannot make the next case
        // print.
        set_trace_sink(nullptr);
        posix::trace_to_stderr_if_asked();
        ::testing::internal::CaptureStderr();
        trace("settings: probe");
        const std::string err = ::testing::internal::GetCapturedStderr();
        // A traced line reaches stderr prefixed with "tunnix: " and ended by a newline.
        EXPECT_EQ(err, c.traced ? "tunnix: settings: probe\n" : "");
    }
    // Leaves no sink behind for later tests.
    set_trace_sink(nullptr);
}

// Collects trace lines for one test.
class Traced : public ::testing::Test {
protected:
    // The sink lambda captures nothing, so it reaches the vector through the static lines(). The
    // vector outlives each test, which is why it is emptied here.
    void SetUp() override {
        lines().clear();
        set_trace_sink([](std::string_view line) { lines().emplace_back(line); });
    }
    // Removes the sink before the static vector can collect lines from later tests.
    void TearDown() override { set_trace_sink(nullptr); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> collected;
        return collected;
    }
};

// Each file read_tune_file cannot use yields no tune and exactly one trace line, which names the
// path and the reason; a good tune yields no line at all.
TEST_F(Traced, ATuneNotPlayedSaysWhy) {
    ScratchDir dir;
    write_bytes(dir / "text.mid", "not MIDI at all\n");
    fs::create_directory(dir / "folder.mid");
    // The smallest tune the reader takes: one track, one tick of 1/96 of 500 ms, then its end.
    write_bytes(dir / "good.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\1\xFF\x2F\0", 26));

    struct Case {
        const char* file;
        const char* why;  // in the line
    };
    const Case cases[] = {
        {"text.mid", "the MIDI reader refused it"},
        {"missing.mid", std::strerror(ENOENT)},
        {"folder.mid", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lines().clear();
        const std::string path = (dir / c.file).string();
        EXPECT_FALSE(posix::read_tune_file(path).has_value());
        // ASSERT rather than EXPECT, because lines()[0] below would otherwise index an empty
        // vector.
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_NE(lines()[0].find(path), std::string::npos) << lines()[0];
        EXPECT_NE(lines()[0].find(c.why), std::string::npos) << lines()[0];
    }

    lines().clear();
    EXPECT_TRUE(posix::read_tune_file((dir / "good.mid").string()).has_value());
    EXPECT_TRUE(lines().empty());
}

// A failed write returns false and traces one line naming the file and why: a parent that is a
// regular file (ENOTDIR), a target that is a folder, or a key containing '='.
TEST_F(Traced, AFailedSettingsWriteSaysWhy) {
    ScratchDir dir;
    write_bytes(dir / "plain", "a file where a folder should be");
    fs::create_directory(dir / "control.ini");
    struct Case {
        const char* name;
        fs::path file;
        const char* key;
        std::string why;  // in the line
    };
    const Case cases[] = {
        {"folder is a file", dir / "plain" / "control.ini", "Size", std::strerror(ENOTDIR)},
        {"file is a folder", dir / "control.ini", "Size", "not a regular file"},
        {"key refused", dir / "other.ini", "Si=ze", "cannot be written to an INI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines().clear();
        EXPECT_FALSE(posix::profile::write_string(c.file, "Screen Saver.Tunnix", c.key, " 4"));
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_NE(lines()[0].find(c.file.string()), std::string::npos) << lines()[0];
        EXPECT_NE(lines()[0].find(c.why), std::string::npos) << lines()[0];
    }

    lines().clear();
    // The same file with a valid key writes without a trace line, so the "key refused" case failed
    // on its key, not on the file.
    EXPECT_TRUE(posix::profile::write_string(dir / "other.ini", "Screen Saver.Tunnix", "Size", " 4"));
    EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace tunnix
