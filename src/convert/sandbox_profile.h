#pragma once

#include <filesystem>

namespace pravel {

// Installs the export defaults (user/registrymodifications.xcu) and the conversion macro
// (user/Scripts/python/loConvert.py) into the sandbox. The defaults are written only if nothing
// exists at their path (the office keeps its settings there); a macro file with other content
// than this program's macro is replaced, anything else at its path is left alone. 0 when both are
// in place, 24 when one could not be written.
[[nodiscard]] int prepare_sandbox_profile(const std::filesystem::path& sandbox);

}  // namespace pravel
