#pragma once

namespace tunnix {

class Runtime;
struct Settings;

// The program's entry: one copy only, the settings, the Windows directory, then the mode.
void start(Runtime& rt, Settings& settings);

}  // namespace tunnix
