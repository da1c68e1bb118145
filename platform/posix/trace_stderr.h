#pragma once
// The trace on Linux: with TUNNIX_TRACE=1 in the environment, each trace line goes to stderr.

#include <string_view>

namespace tunnix::posix {

// A failure the user must know of: one line on stderr, "tunnix: " and the line, whether or not
// the trace is on.
void tell_user(std::string_view line);

// Installs the stderr sink when TUNNIX_TRACE is "1", and no sink otherwise. Call once at start,
// before other threads run.
void trace_to_stderr_if_asked();

}  // namespace tunnix::posix
