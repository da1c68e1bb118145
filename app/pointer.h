#pragma once
// The pointer procedures and the immediate end.

namespace tunnix {

class Runtime;

void ShowMouse(Runtime& rt);
void HideMouse(Runtime& rt);
[[noreturn]] void ExitSaver(Runtime& rt);

}  // namespace tunnix
