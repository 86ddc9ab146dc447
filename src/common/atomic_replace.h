#pragma once

#include <filesystem>
#include <string>

namespace pravel {

// Puts `source` at `target`, replacing whatever is there, by a rename within the target's own
// directory only: across file systems the bytes are first copied to a new, exclusively created
// file beside the target (never through a link), flushed to disk, then renamed over it. A
// symbolic link at the target is replaced as a link; its target is never written. On any
// failure the old target is left exactly as it was, no partial copy remains, a line naming the
// target and the cause is appended to `lines` (tagged, with its newline) for the caller to
// tell, and false is returned. `source` is removed after a copy. Prints nothing.
[[nodiscard]] bool replace_atomically(const std::filesystem::path& source,
                                      const std::filesystem::path& target, std::string& lines);

// Why `target` cannot be replaced, known before anything is written: it is a directory, or a
// file marked immutable or append-only. Empty when nothing speaks against it (or it is missing).
[[nodiscard]] std::string replace_obstacle(const std::filesystem::path& target);

}  // namespace pravel
