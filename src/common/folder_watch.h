#pragma once

#include <filesystem>

#include "common/file_descriptor.h"

namespace pravel {

// A descriptor that becomes readable when a file in one folder is written, closed after writing,
// created or renamed into it (inotify; not its subfolders), for a caller that waits for another
// process's files instead of looking at them every few milliseconds. Watch first, then look at
// the files, then wait: a change after the watch began is never missed.
class FolderWatch {
  public:
    // Watches `folder`; fd() is -1 when that cannot be done (no inotify, no such folder).
    explicit FolderWatch(const std::filesystem::path& folder);

    // Readable while changes are unread; -1 without a watch.
    [[nodiscard]] int fd() const { return m_fd.get(); }
    // Reads the changes so far, so that the descriptor sleeps again until the next one.
    void drain() const noexcept;

  private:
    FileDescriptor m_fd;
};

}  // namespace pravel
