#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace pravel {

// The files one run must never write onto: its inputs, and every output it has written so far.
// A file is known by its path (made absolute and normal) and, while it exists, by its device,
// inode and (where the file system keeps one) birth time, so that another name for the same file
// (a hard link, a symbolic link, "./") is recognised too, and a new file that was given the
// inode number of one that another process replaced is not. Not thread-safe; one per run.
class RunNames {
  public:
    // Every input of the run; inputs that cannot be looked at are known by their path alone.
    // `written` are outputs the run counts as its own from the start (those of an earlier run
    // that it keeps).
    explicit RunNames(const std::vector<std::string>& inputs,
                      const std::vector<std::string>& written = {});

    // True when writing at `path` would write onto an input or onto an output of this run.
    [[nodiscard]] bool is_claimed(const std::filesystem::path& path) const;

    // Records an output just written at `path`.
    void claim(const std::filesystem::path& path);

  private:
    void add(const std::filesystem::path& path);

    std::set<std::string> m_paths;
    // Device, inode, birth time in seconds and nanoseconds (zero where none is kept).
    using FileIdentity = std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t>;
    // The identity of the file `path` leads to; nothing when it cannot be looked at.
    [[nodiscard]] static std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

    std::set<FileIdentity> m_files;
};

}  // namespace pravel
