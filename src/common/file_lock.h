#pragma once

#include <filesystem>
#include <functional>

#include "common/file_descriptor.h"

namespace pravel {

// An exclusive advisory lock (flock) on a file, held for the object's lifetime. Other processes
// that lock the same file wait until it is released; the lock also ends when the process does,
// however it ends, so a killed run never leaves it taken.
class FileLock {
  public:
    // Creates `path` if missing and locks it, waiting as long as another process holds it;
    // `on_wait` is called once, before waiting, only when the lock is taken. When the file cannot
    // be opened or locked the object holds nothing (see held()).
    FileLock(const std::filesystem::path& path, const std::function<void()>& on_wait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    [[nodiscard]] bool held() const { return m_fd.is_open(); }

  private:
    FileDescriptor m_fd;  // closing the descriptor releases the lock
};

}  // namespace pravel
