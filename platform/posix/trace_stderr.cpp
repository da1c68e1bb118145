#include "platform/posix/trace_stderr.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "runtime/trace.h"

namespace tunnix::posix {
namespace {

// One writev a line, so that lines from the UI and audio threads do not interleave.
void to_stderr(std::string_view line) {
    static constexpr std::string_view kPrefix = "tunnix: ";
    iovec parts[] = {{const_cast<char*>(kPrefix.data()), kPrefix.size()},
                     {const_cast<char*>(line.data()), line.size()},
                     {const_cast<char*>("\n"), 1}};
    if (::writev(STDERR_FILENO, parts, 3) < 0) {
        // A trace with nowhere to go is lost; the program carries on.
    }
}

}  // namespace

void tell_user(std::string_view line) { to_stderr(line); }

void trace_to_stderr_if_asked() {
    const char* asked = std::getenv("TUNNIX_TRACE");
    set_trace_sink(asked && std::string_view(asked) == "1" ? to_stderr : nullptr);
}

}  // namespace tunnix::posix
