#pragma once
// The pointer procedures and the immediate end: below the forms, which call them, and above
// the runtime, which they drive.

namespace tunnix {

class Runtime;

void ShowMouse(Runtime& rt);
void HideMouse(Runtime& rt);
[[noreturn]] void ExitSaver(Runtime& rt);

}  // namespace tunnix
