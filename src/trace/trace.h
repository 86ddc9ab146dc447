#pragma once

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

}  // namespace pravel
