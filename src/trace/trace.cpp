#include "trace/trace.h"

#include <iostream>

namespace pravel {

namespace {
// Set while parsing, before anything reads it; the program has one thread.
bool g_trace_enabled = false;
}  // namespace

void enable_trace() { g_trace_enabled = true; }

bool is_trace_enabled() { return g_trace_enabled; }

void write_diagnostic_line(const std::string& line) { std::cerr << line << std::endl; }

void write_diagnostic_text(const std::string& text) { std::cerr << text << std::flush; }

std::streambuf* replace_diagnostic_buffer(std::streambuf* buffer) {
    return std::cerr.rdbuf(buffer);
}

}  // namespace pravel
