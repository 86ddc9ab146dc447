#pragma once

#include <filesystem>
#include <vector>

namespace pravel {

// Writes a new ZIP file at `archive` holding each file under its own file name, in order.
// Returns false, leaving no archive, when it cannot.
[[nodiscard]] bool write_zip(const std::filesystem::path& archive,
                             const std::vector<std::filesystem::path>& files);

}  // namespace pravel
