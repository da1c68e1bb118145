#pragma once
// Where the Windows directory lives on Linux, Windows paths read as Linux paths, and the
// argument text.

#include <filesystem>
#include <string>
#include <string_view>

namespace tunnix::posix {

// The folder that stands in for the Windows directory: it holds control.ini and the tune.
// $XDG_CONFIG_HOME/tunnix when XDG_CONFIG_HOME is set and absolute (relative values are
// ignored, as the XDG rules ask), else $HOME/.config/tunnix when HOME is absolute, else the
// home folder from the user database; "/" stands in when there is none at all.
std::filesystem::path windows_directory();

// $HOME when absolute, else the home folder from the user database, else "/".
std::filesystem::path home_directory();
std::string windows_directory_text();

// A path as the program builds it, "<WinDir>\kelvaro.mid": each '\' is a separator.
std::filesystem::path native_path(std::string_view windows_path);

// The prefix a package installs the program under, from the program's own path: <prefix> for
// <prefix>/bin/tunnix or <prefix>/libexec/xscreensaver/tunnix. Empty for a relative path or a
// program anywhere else (a build tree, a copy).
std::filesystem::path installed_prefix(const std::filesystem::path& program);

// The command line without the program's name: argv[1..] joined with single blanks.
std::string argument_text(int argc, char** argv);

}  // namespace tunnix::posix
