#pragma once

#include <filesystem>
#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// Writes the JSON job for the conversion macro into `payload_path`. If options.temp_output_pdf is
// empty, it becomes the payload path with the extension ".pdf". False (after printing a line) when
// the file cannot be opened; later write errors are not detected.
bool write_payload(ConversionOptions& options, const std::filesystem::path& payload_path,
                   const std::string& input_doc);

// `text` as a JSON string literal, quotes included; bytes from 0x80 up pass unchanged.
[[nodiscard]] std::string json_string(const std::string& text);

}  // namespace pravel
