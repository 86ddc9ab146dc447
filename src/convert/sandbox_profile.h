#pragma once

#include <filesystem>

namespace pravel {

// Installs the export defaults (user/registrymodifications.xcu) and the conversion macro
// (user/Scripts/python/loConvert.py) into the sandbox, each only if nothing exists at its path.
// 0 when both are in place, 24 when one could not be written.
[[nodiscard]] int prepare_sandbox_profile(const std::filesystem::path& sandbox);

}  // namespace pravel
