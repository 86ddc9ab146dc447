/*
 * Hands ownership of a descriptor over or ends it; closing and moving both go through release,
 * which leaves -1 behind so that no number is closed twice.
 */
#include "common/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace pravel {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void FileDescriptor::reset(int fd) noexcept {
    (void)close();
    m_fd = fd;
}

int FileDescriptor::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::error_code FileDescriptor::close() noexcept {
    if (m_fd < 0) return {};
    // Forgotten before ::close is called: Linux frees the number even when close reports an error,
    // and another thread may already have it again.
    const int fd = release();
    return ::close(fd) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

}  // namespace pravel
