#include "common/atomic_replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/interrupt_removal.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

std::string error_text(int error) { return std::generic_category().message(error); }

std::string failure_line_for(const fs::path& target, int error) {
    std::ostringstream line;
    line << kCommonTag << "failed to replace " << target << ": " << error_text(error) << "\n";
    return line.str();
}

// Writes all of `from` into `to`; 0 or the errno of the failing call.
int copy_bytes(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

// Copies `source` to a new file beside `target` and flushes it; its path, or empty with `error`
// set. The name is made by mkstemp, which creates exclusively and so never follows a link.
// `pending` registers the copy for removal after an interrupt from its creation on.
fs::path copy_beside(const fs::path& source, const fs::path& target, int& error,
                     RemovedOnInterrupt& pending) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errno;
        return {};
    }
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        error = errno;
        ::close(in);
        return {};
    }
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = (directory / ("." + target.filename().string())).string();
    // A name too long for the directory gets a short one instead: only the rename names the target.
    if (target.filename().string().size() > 200) name = (directory / ".pravel").string();
    name += ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int out = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (out < 0) {
        error = errno;
        ::close(in);
        return {};
    }
    const fs::path partial(buffer.data());
    pending = RemovedOnInterrupt(partial);
    error = copy_bytes(in, out);
    ::close(in);
    if (error == 0 && ::fchmod(out, info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
        error = errno;
    }
    // The rename must not make visible a file whose bytes are not yet on the disk.
    if (error == 0 && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(partial.c_str());
        return {};
    }
    return partial;
}

}  // namespace

bool replace_atomically(const fs::path& source, const fs::path& target, std::string& lines) {
    if (is_trace_enabled()) {
        trace_line(kCommonTag, "trying an 'atomic fast path' rename from: ", fs::absolute(source),
                   " to: ", fs::absolute(target));
    }
    // rename() replaces the name itself, a link included, and fails for a directory.
    if (::rename(source.c_str(), target.c_str()) == 0) return true;
    const int rename_error = errno;
    if (rename_error != EXDEV) {
        lines += failure_line_for(target, rename_error);
        return false;
    }
    trace_line(kCommonTag, "'fast path' failed to rename ", source, ": ", error_text(rename_error),
               ". copying beside the target, then renaming ...");
    int error = 0;
    RemovedOnInterrupt pending;
    const fs::path partial = copy_beside(source, target, error, pending);
    if (partial.empty()) {
        lines += failure_line_for(target, error);
        return false;
    }
    if (::rename(partial.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(partial.c_str());
        lines += failure_line_for(target, error);
        return false;
    }
    std::error_code ignored;
    fs::remove(source, ignored);
    return true;
}

std::string replace_obstacle(const fs::path& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return {};
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (!S_ISREG(info.st_mode)) return {};
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (known && (flags & FS_IMMUTABLE_FL) != 0) return "it is marked immutable";
    if (known && (flags & FS_APPEND_FL) != 0) return "it is marked append-only";
    return {};
}

}  // namespace pravel
