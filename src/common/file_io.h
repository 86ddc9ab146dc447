#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pravel {

// Throws PravelException (code 21) when the input does not exist, cannot be looked up (a loop
// of symbolic links, a name too long) or may not be read.
void check_input_file(const std::filesystem::path& path);

// Creates the directory and its missing ancestors; PravelException (code 10) when it cannot.
void ensure_target_directory(const std::filesystem::path& directory);

// Writes exactly `length` bytes, creating missing parent directories (a failure there throws
// std::filesystem::filesystem_error). False when the file cannot be opened or written; errno
// then tells why.
[[nodiscard]] bool write_file(const std::filesystem::path& path, const void* bytes,
                              std::uint32_t length);

// The file's bytes, unchanged; nothing when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Copies the file's bytes to standard error, unchanged; one untagged line if it cannot be opened.
void dump_file_to_trace(const std::filesystem::path& path);

}  // namespace pravel
