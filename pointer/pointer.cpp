#include "pointer/pointer.h"

#include <cstdlib>

#include "runtime/runtime.h"

namespace tunnix {

// Each loop tests after the call, so it calls at least once, and stops only when the
// counter has crossed the visibility boundary, however far off it started.
void ShowMouse(Runtime& rt) {
    while (rt.show_cursor(-1) < 0) {
    }
}

void HideMouse(Runtime& rt) {
    while (rt.show_cursor(0) >= 0) {
    }
}

void ExitSaver(Runtime& rt) {
    ShowMouse(rt);
    rt.end_now();
    std::abort();  // end_now never returns; should a platform's ever do, still end at once
}

}  // namespace tunnix
