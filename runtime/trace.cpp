/*
 * Keeps one process-wide sink pointer atomically; trace and tracing read it with acquire loads
 * that pair with set_trace_sink's release store.
 */
#include "runtime/trace.h"

#include <atomic>

namespace tunnix {

namespace {
std::atomic<TraceSink> g_sink{nullptr};
}

void set_trace_sink(TraceSink sink) { g_sink.store(sink, std::memory_order_release); }

void trace(std::string_view line) {
    if (TraceSink sink = g_sink.load(std::memory_order_acquire)) sink(line);
}

bool tracing() { return g_sink.load(std::memory_order_acquire) != nullptr; }

}  // namespace tunnix
