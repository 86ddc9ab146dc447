#pragma once

#include <sstream>
#include <streambuf>
#include <string>

namespace pravel {

// Module tags: every diagnostic line starts with the tag of the module that writes it.
inline constexpr const char* kMainTag = "Pravel [main] ";
inline constexpr const char* kParseTag = "Pravel [parse] ";
inline constexpr const char* kConvertTag = "Pravel [convert] ";
inline constexpr const char* kExecTag = "Pravel [exec_cli] ";
inline constexpr const char* kCommonTag = "Pravel [common] ";
inline constexpr const char* kServerTag = "Pravel [server] ";
inline constexpr const char* kClientTag = "Pravel [client] ";

// The process-wide trace switch: off at start, turned on by "--trace", never turned off.
void enable_trace();
[[nodiscard]] bool is_trace_enabled();

// The diagnostic stream (stderr), written whether or not --trace is on: for trace_line, for a
// trace built in pieces, and for what a child writes that is passed on as it comes (exec's
// relay). Failures are not written here: they go up as a Failure to the reporters.
// `line` gets a newline; `text` is written as it is. Both are flushed.
void write_diagnostic_line(const std::string& line);
void write_diagnostic_text(const std::string& text);

// Puts `buffer` in front of the diagnostic stream, so that every write to it passes there first
// (the command line's progress line erases itself); returns the buffer it replaces, to be put
// back by the same call. Not for the lines themselves.
std::streambuf* replace_diagnostic_buffer(std::streambuf* buffer);

// With --trace, writes one line: `tag`, then each of `parts` as an output stream shows it (a
// path quoted), a newline, flushed; without, nothing, and `parts` are not formatted.
template <typename... Parts>
void trace_line(const char* tag, const Parts&... parts) {
    if (!is_trace_enabled()) return;
    std::ostringstream line;
    line << tag;
    ((line << parts), ...);
    write_diagnostic_line(line.str());
}

}  // namespace pravel
