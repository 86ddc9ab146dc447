#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pravel {

// A file's length and SHA-256 sum, as the run's report records them.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

// Reads the file at `path` through (following links) in pieces; nothing when it cannot be opened
// or read to its end.
[[nodiscard]] std::optional<FileDigest> file_digest(const std::filesystem::path& path);

}  // namespace pravel
