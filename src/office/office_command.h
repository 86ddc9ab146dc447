#pragma once

#include <boost/process/environment.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pravel {

// How the office is started on a payload, the same for one document and for a list of them.
inline constexpr const char* kMacroUrl =
    "vnd.sun.star.script:loConvert.py$LoConvert?language=Python&location=user";
inline constexpr const char* kPayloadVariable = "ZELVAR_LIBREOFFICE_PAYLOAD";

// The office's arguments for the profile in `sandbox_dir`.
[[nodiscard]] std::vector<std::string> office_arguments(const std::string& sandbox_dir);

// This process's environment plus the payload variable naming `payload_path`, with a UTF-8
// character set for the office (see use_utf8_character_set) and, unless empty, `office_tmp` as
// its TMPDIR.
[[nodiscard]] boost::process::environment office_environment(
    const std::filesystem::path& payload_path, const std::filesystem::path& office_tmp);

}  // namespace pravel
