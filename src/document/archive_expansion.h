#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pravel {

// What a ZIP-based document (ODF, OOXML) says of its size before anything is inflated: the
// sizes its central directory declares. Flat XML and the older binary formats are not archives
// and are bounded only while the office runs (time and memory).
struct ArchiveExpansion {
    bool is_archive = false;        // a ZIP whose central directory could be read
    std::uint64_t expanded = 0;     // the sum of the entries' declared sizes
    std::uint64_t packed = 0;       // their compressed sizes
    std::uint64_t worst_ratio = 0;  // the highest size / compressed size of one large entry
    std::uint64_t worst_entry = 0;  // that entry's declared size
    std::string worst_name;         // and its name
};

// Entries smaller than this are not judged by their ratio: small text compresses very well.
inline constexpr std::uint64_t kRatioEntryFloor = std::uint64_t{10} << 20;
// The ratio above which a large entry is taken for a bomb rather than a document.
inline constexpr std::uint64_t kAbsurdRatio = 200;

// Reads `path`'s central directory (libzip). A file that is not a ZIP, or whose directory is
// damaged, gives is_archive false: the office is left to judge it. Never blocks on a
// non-regular file (it is not opened).
[[nodiscard]] ArchiveExpansion read_archive_expansion(const std::filesystem::path& path);

// The reason line ("'x.docx' would expand to 1.0 GiB (limit 512 MiB); not opened", or one naming
// an entry with an absurd ratio; tagged, with its newline) when `input` is an archive past either
// bound; empty otherwise.
[[nodiscard]] std::string expansion_refusal(const std::string& input, std::uint64_t limit);

}  // namespace pravel
