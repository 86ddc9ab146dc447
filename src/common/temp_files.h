#pragma once

#include <filesystem>
#include <string>

#include "common/file_descriptor.h"
#include "common/interrupt_removal.h"

namespace pravel {

enum class RemovalTrace { traced, quiet };

// The system's temporary directory (the first of TMPDIR and the like that is set and not
// empty, else /tmp); PravelException (30) naming the folder and the variable that chose it
// when it is no directory to use.
[[nodiscard]] std::filesystem::path system_temporary_directory();

// Whether a TempDirectory holds a lock on a file of its own for its lifetime, by which
// remove_directories_of_ended_owners tells that the process that made it has ended.
enum class OwnerLock { none, held };

// The name of that lock file, directly inside the directory.
inline constexpr const char* kOwnerLockName = "pravel-owner.lock";

// Removes each directory directly in `base` named `prefix` followed by 1 to 16 lowercase hex
// digits (a TempDirectory's name) that belongs to this process's user, holds the owner lock file
// (a regular file of that user) and whose lock nobody holds: one its owner could not remove,
// being killed. A directory of another user, one without the lock file, one whose lock is held
// (its owner runs) and a symbolic link are left alone. Never throws; returns how many it removed,
// each with a trace line.
std::size_t remove_directories_of_ended_owners(const std::filesystem::path& base,
                                               const std::string& prefix) noexcept;

// Owns a new, uniquely named directory (prefix + random hex) in the system's temporary
// directory, or in `base`, of mode 0700 whatever the umask. The destructor removes it with all
// its content and never throws (with a trace line unless quiet); an interrupt removes it too
// (common/interrupt_removal.h). With OwnerLock::held it holds the lock file kOwnerLockName, made
// and locked before the constructor returns and released only after the removal. Throws
// std::filesystem::filesystem_error when the directory or its lock file cannot be made (nothing is
// then left), std::runtime_error when no fresh name was found.
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& prefix);
    TempDirectory(const std::filesystem::path& base, const std::string& prefix,
                  RemovalTrace trace = RemovalTrace::traced, OwnerLock lock = OwnerLock::none);
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    RemovalTrace m_trace = RemovalTrace::traced;
    RemovedOnInterrupt m_removal;
    FileDescriptor m_owner_lock;  // closed after the destructor's body: the lock outlives the files
};

// Owns a new, uniquely named empty file (prefix + random hex + suffix) of mode 0600 in a
// directory. If it cannot be created, construction still completes and the path names a missing
// file. The destructor removes the file and never throws; an interrupt removes it too.
class TempFile {
  public:
    TempFile(const std::filesystem::path& directory, const std::string& prefix,
             const std::string& suffix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    RemovedOnInterrupt m_removal;
};

// Owns a path at which another process may create a file (the office's PDF, the macro's result
// file): the destructor quietly removes whatever file is there and never throws; an interrupt
// removes it too.
class ScratchPath {
  public:
    explicit ScratchPath(std::filesystem::path path);
    ~ScratchPath();
    ScratchPath(const ScratchPath&) = delete;
    ScratchPath& operator=(const ScratchPath&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    RemovedOnInterrupt m_removal;
};

}  // namespace pravel
