#pragma once

#include <filesystem>
#include <string>

namespace pravel {

// Moves source to destination: a rename, or else copy and delete. Copy options none stand for
// overwrite_existing, so an existing destination is replaced. True when the destination now
// holds the file (the source may remain if only its removal failed). The line that says why the
// copy failed, or that the source could not be removed, is appended to `lines` (tagged, with
// its newline) for the caller to tell; nothing is printed. Throws nothing of its own.
[[nodiscard]] bool move_file(const std::filesystem::path& source,
                             const std::filesystem::path& destination,
                             std::filesystem::copy_options options, std::string& lines);

enum class MoveOutcome { moved, destination_taken, failed };

// Like move_file, but never replaces an existing destination: the name is claimed atomically
// (hard link, or an exclusive create for the copy fallback). destination_taken when something
// already exists there; the source is then left in place. Its lines go to `lines` as
// move_file's do.
[[nodiscard]] MoveOutcome move_file_no_replace(const std::filesystem::path& source,
                                               const std::filesystem::path& destination,
                                               std::string& lines);

}  // namespace pravel
