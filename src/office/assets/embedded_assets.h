#pragma once

#include <cstdint>

namespace pravel {

// The conversion macro (loConvert.py) and the office's export defaults
// (registrymodifications.xcu), generated at build time from the files beside this header.
// The sizes count the bytes exactly; there is no terminating zero byte.
extern const unsigned char kConvertMacro[];
extern const std::uint32_t kConvertMacroSize;
extern const unsigned char kExportDefaults[];
extern const std::uint32_t kExportDefaultsSize;

}  // namespace pravel
