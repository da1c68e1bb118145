#pragma once
// XScreenSaver's list of modules, the "programs:" setting of the user's ~/.xscreensaver, read
// and edited by the daemon's own text rules, so that `tunnix --add-to-xscreensaver` can add the
// module without the user editing the file by hand:
//   - a line that ends in a backslash goes on in the next one;
//   - then "\n" is a newline, "\t" a tab, "\r" a carriage return, and a backslash before any
//     other character stands for that character;
//   - a line whose first character (after blanks) is '#', '!' or ';' is a comment; otherwise the
//     key is the text before the first ':', compared without regard to case, and where a key
//     comes twice the last one counts;
//   - the list's entries are its lines (newline-separated): "[-] [visual:] ["name"] command",
//     where a leading '-' keeps the entry in the list but out of the daemon's choice.
// Nothing here touches a file: the caller reads and writes them (platform/posix).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunnix::xscreensaver {

inline constexpr std::string_view kAddSwitch = "--add-to-xscreensaver";

enum class Command {
    None,        // not ours: the start procedure reads the command line
    Add,         // the switch alone
    AddMisused,  // the switch with other words: nothing is done, the user is told
};

// What the command line's words (without the program's own name) ask for, before any window
// is thought of: the switch is the first word.
Command command_asked(const std::vector<std::string>& words);

// The entries of the "programs" resource of the system's defaults (an app-defaults file,
// "*programs:" there), each without the blanks around it; nothing where the file has none.
std::optional<std::vector<std::string>> default_programs(std::string_view app_defaults);

// Whether a program's path can stand in the list as it is and be run by the daemon as it was
// meant: letters, digits and "/._+,@%=-" only (no blank, quote, colon or shell character), not
// starting with '-' (which would disable the entry).
bool program_fits_in_list(std::string_view program);

struct ListEdit {
    enum class Outcome {
        Added,         // text holds the list with the module's entry appended
        Enabled,       // the module's entry was there but disabled: text holds it enabled
        AlreadyThere,  // the module's entry is there and enabled: nothing to write
        NoDefaults,    // the user has no list of their own and the system's defaults were not given
    };
    Outcome outcome = Outcome::NoDefaults;
    std::string text;   // the file's new text (Added, Enabled)
    std::string found;  // the module's entry already in the list (AlreadyThere, Enabled)
};

// Adds command (a program that fits, program_fits_in_list, and its switches) to the list in user_text, the user's file (nothing where the user
// has none), keeping every other line and setting byte for byte. An entry whose program's file
// name is command's counts as the module's, whatever its folder and switches: it is not added
// twice. Where the user has no list (no file, or no "programs:" in it), the list is made from
// defaults (default_programs) with the module's entry last, and put at the file's end.
// Appending keeps every existing entry's place, so the "selected:" number still names the same.
ListEdit add_program(std::optional<std::string_view> user_text, std::string_view command,
                     const std::optional<std::vector<std::string>>& defaults);

// The entries of the user's list, each without the blanks around it; nothing where the file has
// no "programs:".
std::optional<std::vector<std::string>> user_programs(std::string_view user_text);

}  // namespace tunnix::xscreensaver
