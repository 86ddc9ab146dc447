#include "common/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/random_name.h"
#include "common/temp_files.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr int kAttempts = 8;

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void write_all(int fd, const std::string& contents, const fs::path& path) {
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw_errno("cannot write " + path.string());
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

PrivateFile::PrivateFile(const fs::path& base, const std::string& prefix,
                         const std::string& contents) {
    for (int attempt = 0; attempt < kAttempts && m_directory.empty(); ++attempt) {
        const fs::path candidate = base / (prefix_with_owner(prefix) + random_name_part());
        // mkdir with 0700: the folder is never open to others, whatever the umask.
        if (::mkdir(candidate.c_str(), S_IRWXU) == 0) {
            m_directory = candidate;
        } else if (errno != EEXIST) {
            throw_errno("cannot make a folder in " + base.string());
        }
    }
    if (m_directory.empty()) throw_errno("cannot make a folder in " + base.string());
    m_removal = RemovedOnInterrupt(m_directory);
    m_path = m_directory / "contents";
    try {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0) throw_errno("cannot make " + m_path.string());
        try {
            write_all(fd, contents, m_path);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0) throw_errno("cannot write " + m_path.string());
    } catch (...) {
        m_removal = RemovedOnInterrupt();
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
        throw;
    }
}

PrivateFile::~PrivateFile() {
    m_removal = RemovedOnInterrupt();
    std::error_code ignored;
    fs::remove_all(m_directory, ignored);
}

}  // namespace pravel
