/*
 * Creates a file inside its own temporary directory and fills it before the constructor returns.
 * The directory member is built first, so if a later step throws, its destructor removes the
 * folder with the partly written file, and the constructor has only the descriptor to close.
 */
#include "common/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/file_io.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void write_all(int fd, const std::string& contents, const fs::path& path) {
    if (!write_whole(fd, contents.data(), contents.size())) {
        throw_errno("cannot write " + path.string());
    }
}

}  // namespace

PrivateFile::PrivateFile(const fs::path& base, const std::string& prefix,
                         const std::string& contents)
    : m_directory(base, prefix, RemovalTrace::quiet, OwnerLock::held),
      m_path(m_directory.path() / "contents") {
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) throw_errno("cannot make " + m_path.string());
    try {
        // The umask may have taken the owner's bits too.
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) throw_errno("cannot make " + m_path.string());
        write_all(fd, contents, m_path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Checked because some file systems report a failed write only at close; outside the try, so
    // the descriptor is not closed twice.
    if (::close(fd) != 0) throw_errno("cannot write " + m_path.string());
}

PrivateFile::~PrivateFile() = default;

}  // namespace pravel
