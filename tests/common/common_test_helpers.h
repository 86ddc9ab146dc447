#pragma once

// Helpers for the file-utility tests: a directory on a second filesystem and the texts that
// diagnostic lines carry.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "support/test_support.h"

namespace pravel::test {

// A fresh directory on another filesystem than the system's temporary directory (a tmpfs at
// /dev/shm where there is one), removed at the end; `available()` is false when there is none.
class OtherFilesystemDir {
  public:
    OtherFilesystemDir() {
        struct stat shm {};
        struct stat tmp {};
        const std::string temp = std::filesystem::temp_directory_path().string();
        if (stat("/dev/shm", &shm) != 0 || stat(temp.c_str(), &tmp) != 0 ||
            shm.st_dev == tmp.st_dev) {
            return;
        }
        std::string pattern = "/dev/shm/pravel-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_path = pattern;
        std::filesystem::permissions(m_path, std::filesystem::perms::all);
    }
    ~OtherFilesystemDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    OtherFilesystemDir(const OtherFilesystemDir&) = delete;
    OtherFilesystemDir& operator=(const OtherFilesystemDir&) = delete;

    [[nodiscard]] bool available() const { return !m_path.empty(); }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// The stream form of a path, as diagnostic lines write it.
inline std::string quoted_form(const std::filesystem::path& path) {
    std::ostringstream text;
    text << path;
    return text.str();
}

// The system's text for an error number, as the diagnostic lines carry it.
inline std::string error_text(int error_number) {
    return std::generic_category().message(error_number);
}

}  // namespace pravel::test
