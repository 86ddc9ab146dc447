#pragma once

#include <system_error>

namespace pravel {

// Owns one open file descriptor (or none: -1); the destructor closes it. Move-only.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~FileDescriptor() { (void)close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] bool is_open() const noexcept { return m_fd >= 0; }

    // Closes the one held, if any, and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept;
    // Closes now; the error of close() tells whether buffered data reached the file.
    std::error_code close() noexcept;

  private:
    int m_fd;
};

}  // namespace pravel
