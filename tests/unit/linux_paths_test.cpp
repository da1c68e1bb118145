/*
 * Tests the POSIX helpers that stand in for Windows paths and command lines. windows_directory
 * picks the settings folder from an absolute XDG_CONFIG_HOME, else from an absolute HOME, else
 * from the user database, always ending in tunnix. native_path turns every backslash into a slash,
 * and argument_text joins the arguments that follow the program's name. Each rule is a table of
 * named cases run through a parameterized test, and ScopedEnv puts the environment back after
 * every case.
 */
#include "platform/posix/linux_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/linux_services_fixture.h"

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using posix::argument_text;
using posix::native_path;
using posix::windows_directory;
using posix::windows_directory_text;
using test::ScopedEnv;

// A null expected means the answer depends on the machine, so the test builds it at run time from
// the user database.
struct DirectoryCase {
    const char* name;
    const char* config_home;  // nullptr: unset
    const char* home;         // nullptr: unset
    const char* expected;     // nullptr: the user database's home folder + /.config/tunnix
};

// Lets gtest print a case by its name alone when a check fails.
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class WindowsDirectory : public testing::TestWithParam<DirectoryCase> {};

TEST_P(WindowsDirectory, FromTheEnvironment) {
    const DirectoryCase& c = GetParam();
    // Both variables are set or unset for this case only and restored when the case ends, so the
    // cases cannot leak into one another.
    ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv home("HOME", c.home);
    fs::path expected;
    if (c.expected) {
        expected = c.expected;
    } else {
        // Reached when neither variable gives an absolute folder. ASSERT stops the case if the
        // user has no entry, since no expected path could be built without one.
        const passwd* entry = ::getpwuid(::getuid());
        ASSERT_NE(entry, nullptr) << "this user has no entry in the user database";
        expected = fs::path(entry->pw_dir) / ".config" / "tunnix";
    }
    // The path form and the text form must name the same folder.
    EXPECT_EQ(windows_directory(), expected);
    EXPECT_EQ(windows_directory_text(), expected.string());
}

// A trailing slash adds no empty step, so "/cfg/" gives "/cfg/tunnix". A relative or empty
// XDG_CONFIG_HOME falls back to HOME, and a missing, empty or relative HOME falls back to the user
// database.
INSTANTIATE_TEST_SUITE_P(
    Rules, WindowsDirectory,
    testing::Values(DirectoryCase{"ConfigHome", "/cfg", "/home/ann", "/cfg/tunnix"},
                    DirectoryCase{"ConfigHomeTrailingSlash", "/cfg/", "/home/ann", "/cfg/tunnix"},
                    DirectoryCase{"ConfigHomeWithoutHome", "/cfg", nullptr, "/cfg/tunnix"},
                    DirectoryCase{"RelativeConfigHomeIgnored", "cfg", "/home/ann", "/home/ann/.config/tunnix"},
                    DirectoryCase{"EmptyConfigHomeIgnored", "", "/home/ann", "/home/ann/.config/tunnix"},
                    DirectoryCase{"Home", nullptr, "/home/ann", "/home/ann/.config/tunnix"},
                    DirectoryCase{"HomeTrailingSlash", nullptr, "/home/ann/", "/home/ann/.config/tunnix"},
                    DirectoryCase{"NoHome", nullptr, nullptr, nullptr},
                    DirectoryCase{"EmptyHome", nullptr, "", nullptr},
                    DirectoryCase{"RelativeHome", "rel", "ann", nullptr}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

struct NativePathCase {
    const char* name;
    const char* windows_path;
    const char* expected;
};

void PrintTo(const NativePathCase& c, std::ostream* os) { *os << c.name; }

class NativePath : public testing::TestWithParam<NativePathCase> {};

TEST_P(NativePath, BackslashIsASeparator) {
    EXPECT_EQ(native_path(GetParam().windows_path), fs::path(GetParam().expected));
}

// Each backslash becomes exactly one slash, none merged or dropped, so the two backslashes in
// "/a\\\\b" give "/a//b". Relative stays relative and empty stays empty.
INSTANTIATE_TEST_SUITE_P(
    Rules, NativePath,
    testing::Values(NativePathCase{"TuneInWinDir", "/home/ann/.config/tunnix\\kelvaro.mid",
                                   "/home/ann/.config/tunnix/kelvaro.mid"},
                    NativePathCase{"AllBackslashes", "\\a\\b\\c", "/a/b/c"},
                    NativePathCase{"DoubledSeparator", "/a\\\\b", "/a//b"},
                    NativePathCase{"AlreadyNative", "/a/b", "/a/b"},
                    NativePathCase{"Relative", "a\\b", "a/b"},
                    NativePathCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<NativePathCase>& info) { return info.param.name; });

struct ArgumentCase {
    const char* name;
    // Holds only the arguments, because the test itself supplies the program's name.
    std::vector<std::string> arguments;  // after the program's name
    std::string expected;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentText : public testing::TestWithParam<ArgumentCase> {};

// Builds argv the way main receives it, with the program's name first and a terminating null. argv
// points into storage, so storage must outlive the call.
TEST_P(ArgumentText, JoinsWithSingleBlanks) {
    std::vector<std::string> storage = {"/usr/bin/tunnix"};
    storage.insert(storage.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // argc counts the program's name but not the terminating null.
    EXPECT_EQ(argument_text(static_cast<int>(storage.size()), argv.data()), GetParam().expected);
}

// Arguments are joined with exactly one blank, and blanks inside an argument are kept. Empty
// arguments still get their separator: {"", "/s", ""} gives "" + " " + "/s" + " " + "", which is "
// /s ".
INSTANTIATE_TEST_SUITE_P(
    Rules, ArgumentText,
    testing::Values(ArgumentCase{"None", {}, ""},
                    ArgumentCase{"Run", {"/s"}, "/s"},
                    ArgumentCase{"ConfigureWithWindow", {"/c:1234"}, "/c:1234"},
                    ArgumentCase{"PreviewWithWindow", {"/p", "1234"}, "/p 1234"},
                    ArgumentCase{"BlanksInsideAnArgumentKept", {"a  b", "/s"}, "a  b /s"},
                    ArgumentCase{"EmptyArgumentsKeepTheirPlace", {"", "/s", ""}, " /s "}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

// A null vector with a count of 0, or a vector holding only the program's name, both give empty
// text.
TEST(ArgumentText, NoArgumentVector) {
    EXPECT_EQ(argument_text(0, nullptr), "");
    char name[] = "tunnix";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(argument_text(1, argv), "");
}

}  // namespace
}  // namespace tunnix
