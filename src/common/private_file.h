#pragma once

#include <filesystem>
#include <string>

#include "common/temp_files.h"

namespace pravel {

// Owns a new file that only its owner may read or write (mode 0600), holding `contents`, in a
// new TempDirectory of its own (mode 0700) in `base`, named `prefix` and random hex and holding
// its owner lock, so that remove_directories_of_ended_owners can sweep what a killed run left. The
// destructor removes file and folder and never throws; an interrupt removes them too. Throws
// std::system_error (with the errno text) when either cannot be made or the contents cannot be
// written; nothing is then left behind.
class PrivateFile {
  public:
    PrivateFile(const std::filesystem::path& base, const std::string& prefix,
                const std::string& contents);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    TempDirectory m_directory;  // removed with the file in it, also after an interrupt
    std::filesystem::path m_path;
};

}  // namespace pravel
