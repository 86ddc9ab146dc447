#pragma once

#include <filesystem>
#include <string>

namespace pravel {

// Owns a new, uniquely named directory (prefix + random hex) in the system's temporary
// directory. The destructor removes it with all its content and never throws.
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& prefix);
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Owns a new, uniquely named empty file (prefix + random hex + suffix) in a directory. If it
// cannot be created, construction still completes and the path names a missing file. The
// destructor removes the file and never throws.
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
};

}  // namespace pravel
