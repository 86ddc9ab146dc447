#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// A name the system cannot look up at all (a loop of symbolic links, a name too long for the
// file system) is an unreadable input like any other, not an error of the program. Other
// failures of the query propagate as before.
void check_input_can_be_looked_up(const fs::path& path, const std::error_code& error,
                                  const std::string& role) {
    if (!error || error == std::errc::no_such_file_or_directory ||
        error == std::errc::not_a_directory) {
        return;
    }
    if (error != std::errc::too_many_symbolic_link_levels &&
        error != std::errc::filename_too_long) {
        throw fs::filesystem_error("status", path, error);
    }
    throw PravelException(std::string(kCommonTag) + role + " '" + path.string() +
                              "' cannot be read: " + error.message(),
                          kExitInputFile);
}

}  // namespace

void check_input_file(const fs::path& path) { check_readable_file(path, "input file"); }

void check_readable_file(const fs::path& path, const std::string& role) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    check_input_can_be_looked_up(path, error, role);
    if (!fs::exists(status)) {
        throw PravelException(std::string(kCommonTag) + role + " '" + path.string() + "' not found",
                              kExitInputFile);
    }
    if (::access(path.c_str(), R_OK) != 0) {
        throw PravelException(
            std::string(kCommonTag) + "failed to read from '" + path.string() + "' " + role,
            kExitInputFile);
    }
}

void ensure_target_directory(const fs::path& directory) {
    try {
        fs::create_directories(directory);
    } catch (const std::exception&) {
        throw PravelException(std::string(kCommonTag) + "failed to create the '" +
                                  directory.string() + "' target directory",
                              kExitCommandLine);
    }
}

bool write_file(const fs::path& path, const void* bytes, std::uint32_t length) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    if (length > 0) out.write(static_cast<const char*>(bytes), length);
    // What the buffer still holds reaches the file only now: a full disk shows here.
    out.close();
    return !out.fail();
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

RegularFile open_regular_file(const fs::path& path, int flags, mode_t mode) {
    RegularFile file;
    // Judged before the open as well: opening a FIFO for writing without blocking fails when no
    // one reads it, which would read as an error of the system rather than a wrong kind of file.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return file;
    const int truncate = flags & O_TRUNC;
    const int fd =
        ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        file.error = errno;
        if (file.error == EISDIR || file.error == ENXIO) file.error = 0;
        return file;
    }
    FileDescriptor owned(fd);
    // The file judged is the file opened, whatever the name meant a moment before.
    if (::fstat(fd, &status) != 0) {
        file.error = errno;
        return file;
    }
    if (!S_ISREG(status.st_mode)) return file;
    if ((truncate != 0 && ::ftruncate(fd, 0) != 0) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        file.error = errno;
        return file;
    }
    file.fd = std::move(owned);
    file.regular = true;
    return file;
}

bool write_whole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool is_no_space(int error) { return error == ENOSPC || error == EDQUOT; }

bool read_rest(int fd, std::string& text) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void dump_file_to_trace(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        std::ostringstream line;
        line << "Failed to open file: " << path;
        write_diagnostic_line(line.str());
        return;
    }
    std::vector<char> buffer(64 * 1024);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        write_diagnostic_text(std::string(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
}

}  // namespace pravel
