/*
 * Tests the editing of an XScreenSaver programs list. add_program inserts or re-enables the
 * command in the user's text, or builds a list from the system defaults when the user has none.
 * user_programs and default_programs read entries back as the daemon does, program_fits_in_list
 * screens a program path before it goes into the command, and command_asked recognises the switch.
 * Most cases round-trip: the edited text is read back with user_programs, and a second add reports
 * AlreadyThere.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/xscreensaver_list.h"

namespace tunnix::xscreensaver {
namespace {

using Entries = std::vector<std::string>;
using Outcome = ListEdit::Outcome;

// The entry every add writes; kLine is the same entry with its padding.
constexpr const char* kCommand = "tunnix --root";
// The entry's line as the daemon's settings dialog lays its list out: from column 32, padded to
// column 75 with tabs eight columns apart, then blanks.
const std::string kLine = "\t\t\t\ttunnix --root\t\t\t\t   ";
// "programs:" padded to column 77 and going on into the next line.
const std::string kHead = "programs:\t\t\t\t\t\t\t\t      \\\n";

// Passed as the system's defaults. When the user has no list they are written ahead of the
// command, as kDefaultList shows.
const Entries kDefaults = {"maze --root", "- GL: \t\tsuperquadrics --root", "qix --root"};
// The same list as a file of the user's would hold it, made by the command.
const std::string kDefaultList = kHead +
                                 "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
                                 "\t\t\t\t- GL: \t\tsuperquadrics --root\t    \\n\\\n"
                                 "\t\t\t\tqix --root\t\t\t\t    \\n\\\n" +
                                 kLine + " \\n\\\n\n";

// A file as xscreensaver-settings writes it: settings, the list, a blank line, more settings.
const std::string kWritten =
    "# XScreenSaver Preferences File\n"
    "mode:\t\tone\n"
    "selected:\t1\n"
    "\n" +
    kHead +
    "\t\t\t\tmaze --root\t\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\n"
    "pointerHysteresis:\t10\n";

struct EditCase {
    const char* name;
    std::optional<std::string> before;  // nothing: the user has no file
    Outcome outcome;
    std::string after;  // the whole new text (Added, Enabled)
    Entries list;       // the list the daemon then reads
};

TEST(XScreenSaverList, AddsTheEntryKeepingEverythingElse) {
    const EditCase cases[] = {
        {"no file: the system's list and ours", std::nullopt, Outcome::Added, kDefaultList,
         {"maze --root", "- GL: \t\tsuperquadrics --root", "qix --root", kCommand}},
        {"settings but no list: the system's list after them", std::string("mode: one\nselected: 3"), Outcome::Added,
         "mode: one\nselected: 3\n\n" + kDefaultList,
         {"maze --root", "- GL: \t\tsuperquadrics --root", "qix --root", kCommand}},
        {"a list only in a comment counts as none", std::string("# programs: tunnix --root\n"), Outcome::Added,
         "# programs: tunnix --root\n\n" + kDefaultList,
         {"maze --root", "- GL: \t\tsuperquadrics --root", "qix --root", kCommand}},
        {"the settings dialog's list: before its closing blank line", kWritten, Outcome::Added,
         "# XScreenSaver Preferences File\nmode:\t\tone\nselected:\t1\n\n" + kHead +
             "\t\t\t\tmaze --root\t\t\t\t\t    \\n\\\n"
             "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n" +
             kLine + " \\n\\\n\npointerHysteresis:\t10\n",
         {"maze --root", "- GL: \t\t\t\tsuperquadrics --root", kCommand}},
        {"a list on one line goes on into ours", std::string("programs: maze --root\ntimeout: 0:10:00\n"),
         Outcome::Added, "programs: maze --root \\n\\\n" + kLine + "\ntimeout: 0:10:00\n", {"maze --root", kCommand}},
        {"continuation lines, the last without a newline of its own",
         std::string("programs: \\\n  maze --root \\n\\\n  - qix --root\ntimeout: 0:10:00\n"), Outcome::Added,
         "programs: \\\n  maze --root \\n\\\n  - qix --root \\n\\\n" + kLine + "\ntimeout: 0:10:00\n",
         {"maze --root", "- qix --root", kCommand}},
        {"a list ending in a newline needs no other", std::string("programs: maze --root \\n\n"), Outcome::Added,
         "programs: maze --root \\n \\\n" + kLine + "\n", {"maze --root", kCommand}},
        {"an empty list", std::string("programs:\n"), Outcome::Added, "programs: \\\n" + kLine + "\n", {kCommand}},
        {"the file ends inside the list", std::string("programs: maze --root \\\n"), Outcome::Added,
         "programs: maze --root  \\n\\\n" + kLine + "\n", {"maze --root", kCommand}},
        {"no newline at the end", std::string("programs: maze --root"), Outcome::Added,
         "programs: maze --root \\n\\\n" + kLine + "\n", {"maze --root", kCommand}},
        {"the last list counts", std::string("programs: maze --root\nPrograms: qix --root\n"), Outcome::Added,
         "programs: maze --root\nPrograms: qix --root \\n\\\n" + kLine + "\n", {"qix --root", kCommand}},
        {"ours disabled: enabled where it stands",
         std::string("programs: \\\n-\t\ttunnix --root \\n\\\n  maze --root\n"), Outcome::Enabled,
         "programs: \\\n \t\ttunnix --root \\n\\\n  maze --root\n", {"tunnix --root", "maze --root"}},
    };
    // Beyond the outcome and the exact text, the list read back must hold the command at the end,
    // or where it already stood. A second add must then find it.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ListEdit edit = add_program(c.before, kCommand, kDefaults);
        ASSERT_EQ(edit.outcome, c.outcome);
        EXPECT_EQ(edit.text, c.after);
        EXPECT_EQ(user_programs(edit.text), c.list);
        // The second time there is nothing to do.
        EXPECT_EQ(add_program(edit.text, kCommand, kDefaults).outcome, Outcome::AlreadyThere);
    }
}

// An enabled entry whose program is tunnix counts as ours even with a path, extra arguments, a
// quoted name or a GL: prefix; found returns that entry as written. A disabled copy after it
// changes nothing.
TEST(XScreenSaverList, AnEnabledEntryOfTheSameProgramIsOurs) {
    struct Case {
        const char* list;
        const char* found;
    };
    const Case cases[] = {
        {"programs: maze --root \\n\\\n  tunnix --root\n", "tunnix --root"},
        {"programs: /usr/local/bin/tunnix --root --size 5\n", "/usr/local/bin/tunnix --root --size 5"},
        {"programs: \"Tunnel\" tunnix --root\n", "\"Tunnel\" tunnix --root"},
        {"programs: GL: tunnix --root \\n\\\n - tunnix --root\n", "GL: tunnix --root"},
    };
    for (const Case& c : cases) {
        const ListEdit edit = add_program(std::string(c.list), kCommand, kDefaults);
        EXPECT_EQ(edit.outcome, Outcome::AlreadyThere) << c.list;
        EXPECT_EQ(edit.found, c.found) << c.list;
    }
    // Another program whose name only contains ours is not ours.
    EXPECT_EQ(add_program(std::string("programs: tunnixish --root\n"), kCommand, kDefaults).outcome, Outcome::Added);
}

// Defaults are needed only when the user's text has no programs key; an existing user list is
// edited without them.
TEST(XScreenSaverList, WithoutAListOfTheUsersTheSystemsDefaultsAreNeeded) {
    EXPECT_EQ(add_program(std::nullopt, kCommand, std::nullopt).outcome, Outcome::NoDefaults);
    EXPECT_EQ(add_program(std::string("mode: one\n"), kCommand, std::nullopt).outcome, Outcome::NoDefaults);
    EXPECT_EQ(add_program(std::string("programs: maze --root\n"), kCommand, std::nullopt).outcome, Outcome::Added);
}

TEST(XScreenSaverList, ReadsTheUsersListAsTheDaemonDoes) {
    struct Case {
        const char* text;
        std::optional<Entries> list;
    };
    const Case cases[] = {
        {"programs: \\\n\t a --root \\n\\\n - GL: b --root\\n\\\n\nmode: one\n",
         Entries{"a --root", "- GL: b --root"}},
        {"PROGRAMS: a\n", Entries{"a"}},
        {"programs: a\\\\b \\t c\n", Entries{"a\\b \t c"}},
        {"programs: a\nprograms: b\n", Entries{"b"}},
        {"programs:\n", Entries{}},
        {"! programs: a\n", std::nullopt},
        {"; programs: a\n", std::nullopt},
        // A comment that ends in a backslash takes the next line with it.
        {"# a note \\\nprograms: a\n", std::nullopt},
        {"mode: one\nprogramsx: a\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(user_programs(c.text), c.list) << c.text;
}

// default_programs reads only a resource form of the key, *programs or XScreenSaver.programs, and
// ignores other lines. A bare programs key is a user setting and yields nothing.
TEST(XScreenSaverList, ReadsTheSystemsDefaults) {
    const std::string app_defaults =
        "! XScreenSaver's defaults\n"
        "#error Do not run app-defaults files through xrdb!\n"
        "*mode:\t\t\trandom\n"
        "*programs:\t\t\t\t\t\t\t\t      \\\n"
        "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
        "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
        "\n"
        "*pointerHysteresis:\t10\n";
    EXPECT_EQ(default_programs(app_defaults), (Entries{"maze --root", "- GL: \t\t\t\tsuperquadrics --root"}));
    // Entries split at each \n escape, with surrounding blanks trimmed: "a \n b" gives a and b.
    EXPECT_EQ(default_programs("XScreenSaver.programs: a \\n b\n"), (Entries{"a", "b"}));
    EXPECT_EQ(default_programs("*mode: random\n! *programs: a\n"), std::nullopt);
    EXPECT_EQ(default_programs("programs: a\n"), std::nullopt) << "a user's key, not a resource";
}

TEST(XScreenSaverList, ProgramPathsThatFitTheList) {
    struct Case {
        const char* program;
        bool fits;
    };
    // A path fits only if the daemon would read it as one plain command word. A blank, colon,
    // quote, $, backslash or tab is rejected, and so is a leading - or an empty path.
    const Case cases[] = {
        {"tunnix", true},
        {"/home/ann/src/tunnix/build/linux/tunnix", true},
        {"/opt/t-1.2_x+y,z@h%2=3/tunnix", true},
        {"/home/ann/my programs/tunnix", false},  // the daemon would run /home/ann/my
        {"/opt/a:b/tunnix", false},               // read as a visual
        {"\"/opt/x\"/tunnix", false},             // read as a name
        {"/opt/$HOME/tunnix", false},
        {"/opt/a\\b/tunnix", false},
        {"/opt/a\tb/tunnix", false},
        {"-tunnix", false},  // read as disabled
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(program_fits_in_list(c.program), c.fits) << '"' << c.program << '"';
}

TEST(XScreenSaverList, TheSwitchAloneAsksForTheCommand) {
    struct Case {
        std::vector<std::string> words;
        Command command;
    };
    // Add needs the switch spelled exactly, in lower case, and alone. Next to any other word,
    // including itself, it becomes AddMisused; a single dash or a different case is not the switch
    // at all.
    const Case cases[] = {
        {{"--add-to-xscreensaver"}, Command::Add},
        {{"--add-to-xscreensaver", "/s"}, Command::AddMisused},
        {{"/s", "--add-to-xscreensaver"}, Command::AddMisused},
        {{"--add-to-xscreensaver", "--add-to-xscreensaver"}, Command::AddMisused},
        {{"-add-to-xscreensaver"}, Command::None},
        {{"--add-to-XScreenSaver"}, Command::None},
        {{"/s"}, Command::None},
        {{"--root"}, Command::None},
        {{}, Command::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(command_asked(c.words), c.command) << (c.words.empty() ? "" : c.words.front());
}

}  // namespace
}  // namespace tunnix::xscreensaver
