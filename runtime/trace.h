#pragma once
// Why something failed, for a developer who asks. Failures stay silent for the user; each
// platform installs a sink only when asked (TUNNIX_TRACE=1 on Linux writes to stderr; the
// Windows build sends each line to OutputDebugStringA). With no sink, trace costs a branch.

#include <string_view>

namespace tunnix {

using TraceSink = void (*)(std::string_view line);

// Installs the sink (nullptr: none). Set once at start-up, before any other thread runs.
void set_trace_sink(TraceSink sink);

// Sends one line (no newline needed) to the sink, if any. Safe from any thread as long as
// the sink itself is.
void trace(std::string_view line);

// Whether a sink is installed: lines worth formatting only for a reader.
bool tracing();

}  // namespace tunnix
