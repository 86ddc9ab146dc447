#pragma once

#include <filesystem>
#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// The temporary PDF a payload names: the payload's path with the extension ".pdf".
[[nodiscard]] std::filesystem::path temporary_pdf_path(const std::filesystem::path& payload_path);

// Writes the JSON job for the conversion macro into `payload_path`, naming temporary_pdf_path's
// PDF as its output. False (after printing a line) when the file cannot be opened; later write
// errors are not detected.
bool write_payload(const ConversionOptions& options, const std::filesystem::path& payload_path,
                   const std::string& input_doc);

// `text` as a JSON string literal, quotes included; bytes from 0x80 up pass unchanged.
[[nodiscard]] std::string json_string(const std::string& text);

}  // namespace pravel
