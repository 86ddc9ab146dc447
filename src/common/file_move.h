#pragma once

#include <filesystem>
#include <string>

namespace pravel {

// Moves source to destination: a rename, or else copy and delete. Copy options none stand for
// overwrite_existing, so an existing destination is replaced. True when the destination now
// holds the file (the source may remain if only its removal failed). Throws nothing of its own.
bool move_file(const std::filesystem::path& source, const std::filesystem::path& destination,
               std::filesystem::copy_options options);

enum class MoveOutcome { moved, destination_taken, failed };

// Like move_file, but never replaces an existing destination: the name is claimed atomically
// (hard link, or an exclusive create for the copy fallback). destination_taken when something
// already exists there; the source is then left in place.
[[nodiscard]] MoveOutcome move_file_no_replace(const std::filesystem::path& source,
                                               const std::filesystem::path& destination);

// The same, with the line that says why a move failed (tagged, with its newline) left in
// `failure_line` instead of printed, for a caller that tells the failure itself.
[[nodiscard]] MoveOutcome move_file_no_replace(const std::filesystem::path& source,
                                               const std::filesystem::path& destination,
                                               std::string& failure_line);

}  // namespace pravel
