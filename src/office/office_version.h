#pragma once

#include <filesystem>
#include <string>

namespace pravel {

// The name and version of the office installation whose launcher is `soffice` (links followed),
// as its own files state them, e.g. "LibreOffice 7.4.7.2": the product name and the full
// version from its configuration (share/registry/main.xcd, or Resources/registry/main.xcd on
// macOS), else the product key of its bootstraprc ("LibreOffice 7.4"). Empty when neither can be
// read. Starts no process.
[[nodiscard]] std::string office_version(const std::filesystem::path& soffice);

}  // namespace pravel
