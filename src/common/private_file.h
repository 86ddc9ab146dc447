#pragma once

#include <filesystem>
#include <string>

#include "common/interrupt_removal.h"

namespace pravel {

// Owns a new file that only its owner may read or write (mode 0600), holding `contents`, in a
// new folder of its own (mode 0700) in `base`, named by prefix_with_owner(`prefix`) and random
// hex, so that remove_abandoned_directories can sweep what a killed run left. The destructor
// removes file and folder and never throws; an interrupt removes them too. Throws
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
    std::filesystem::path m_directory;
    std::filesystem::path m_path;
    RemovedOnInterrupt m_removal;  // of the folder, with the file in it
};

}  // namespace pravel
