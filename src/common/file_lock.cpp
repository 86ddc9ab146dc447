#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pravel {

namespace {

// A lock that a signal interrupts is tried again: only the lock's release ends the wait.
bool lock_waiting(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& path, const std::function<void()>& on_wait) {
    // flock rather than fcntl locks: fcntl locks belong to the process and any close of the file
    // anywhere in it drops them; flock belongs to this descriptor alone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || (on_wait(), !lock_waiting(fd))) {
            ::close(fd);
            return;
        }
    }
    m_fd.reset(fd);
}

FileLock::~FileLock() = default;

}  // namespace pravel
