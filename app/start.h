#pragma once

#include <string_view>

namespace tunnix {

class Runtime;
struct Settings;

// The program's entry, on every platform. A module start (module_options.h), where the
// platform hosts modules, draws into the window it names: no single-copy rule, since the
// daemon runs one copy per monitor, and the command line's settings over the file's.
// Otherwise: one copy only, the settings, the Windows directory, then the mode from the
// argument text ("/c" the setup dialog, "/s" the saver, anything else the end).
// Returns when the window shown has gone; the caller then ends the process.
void start(Runtime& rt, Settings& settings);

// The mode the argument text asks for, as start() reads it: "/c" anywhere, case-sensitive,
// then "/s". Known before any display is joined, so that a start that shows nothing never
// waits on one.
enum class StartMode { Setup, Saver, None };
StartMode start_mode(std::string_view argument_text);

}  // namespace tunnix
