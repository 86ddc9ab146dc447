#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pravel {

// The files one run must never write onto: its inputs, and every output it has written so far.
// A file is known by its path (made absolute and normal) and, while it exists, by its device
// and inode, so that another name for the same file (a hard link, a symbolic link, "./") is
// recognised too. Not thread-safe; one per run.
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
    std::set<std::pair<dev_t, ino_t>> m_files;
};

}  // namespace pravel
