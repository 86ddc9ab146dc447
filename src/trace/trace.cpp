#include "trace/trace.h"

namespace pravel {

namespace {
// Set while parsing, before anything reads it; the program has one thread.
bool g_trace_enabled = false;
}  // namespace

void enable_trace() { g_trace_enabled = true; }

bool is_trace_enabled() { return g_trace_enabled; }

}  // namespace pravel
