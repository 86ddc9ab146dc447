#pragma once

#include <filesystem>
#include <string>

#include "common/interrupt_removal.h"

namespace pravel {

enum class RemovalTrace { traced, quiet };

// The system's temporary directory (the first of TMPDIR and the like that is set and not
// empty, else /tmp); PravelException (30) naming the folder and the variable that chose it
// when it is no directory to use.
[[nodiscard]] std::filesystem::path system_temporary_directory();

// A prefix for directories that carry the id of the process that made them: `prefix` + this
// process's id + "-", so that remove_abandoned_directories can tell whose they are.
[[nodiscard]] std::string prefix_with_owner(const std::string& prefix);

// Removes each directory in `base` named by prefix_with_owner(`prefix`) whose owner no longer
// runs (a run killed before it could remove its own); a directory of a live process, or of one
// this process may not signal, is left alone. Never throws; returns how many it removed.
std::size_t remove_abandoned_directories(const std::filesystem::path& base,
                                         const std::string& prefix) noexcept;

// Owns a new, uniquely named directory (prefix + random hex) in the system's temporary
// directory, or in `base`. The destructor removes it with all its content and never throws
// (with a trace line unless quiet); an interrupt removes it too (common/interrupt_removal.h).
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& prefix);
    TempDirectory(const std::filesystem::path& base, const std::string& prefix,
                  RemovalTrace trace = RemovalTrace::traced);
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    RemovalTrace m_trace = RemovalTrace::traced;
    RemovedOnInterrupt m_removal;
};

// Owns a new, uniquely named empty file (prefix + random hex + suffix) in a directory. If it
// cannot be created, construction still completes and the path names a missing file. The
// destructor removes the file and never throws; an interrupt removes it too.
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
