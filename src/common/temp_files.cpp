#include "common/temp_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/random_name.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

constexpr int kAttempts = 8;

}  // namespace

fs::path system_temporary_directory() {
    // The variables std::filesystem::temp_directory_path consults, in its order; unlike it, an
    // empty one is passed over as unset, as the shell's tools and mktemp do.
    std::string source = "'/tmp'";
    fs::path directory = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            source = std::string("'") + value + "' (" + name + ")";
            directory = value;
            break;
        }
    }
    std::error_code error;
    const fs::file_status status = fs::status(directory, error);
    if (!error && !fs::is_directory(status)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (!error) return directory;
    throw PravelException(std::string(kCommonTag) + "the temporary folder " + source +
                              " cannot be used: " + error.message(),
                          kExitOther);
}

namespace {

[[nodiscard]] fs::filesystem_error error_of_errno(const std::string& what, const fs::path& path) {
    return fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Made under a passing name and renamed once locked, so that no sweep ever finds the lock file
// free while its owner is still taking it.
FileDescriptor take_owner_lock(const fs::path& directory) {
    const fs::path taking = directory / (std::string(kOwnerLockName) + ".new");
    FileDescriptor lock(::open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
    if (!lock.is_open()) throw error_of_errno("cannot create the lock file", taking);
    if (::fchmod(lock.get(), S_IRUSR | S_IWUSR) != 0 ||
        ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        throw error_of_errno("cannot take the lock file", taking);
    }
    if (::rename(taking.c_str(), (directory / kOwnerLockName).c_str()) != 0) {
        throw error_of_errno("cannot rename the lock file", taking);
    }
    return lock;
}

// A TempDirectory's name: the prefix and 1 to 16 lowercase hex digits, nothing else.
bool is_named_with(const std::string& name, const std::string& prefix) {
    return name.size() > prefix.size() && name.size() <= prefix.size() + 16 &&
           name.compare(0, prefix.size(), prefix) == 0 &&
           name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// The owner lock of `directory`, held, when the directory and the lock file are this user's and
// the lock is free; else nothing. Held while the directory is removed, so that two sweeps do not
// both count it.
FileDescriptor lock_of_ended_owner(const fs::path& directory) {
    const uid_t user = ::geteuid();
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user) {
        return FileDescriptor();
    }
    const fs::path path = directory / kOwnerLockName;
    FileDescriptor lock(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lock.is_open() || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != user || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        return FileDescriptor();
    }
    return lock;
}

}  // namespace

std::size_t remove_directories_of_ended_owners(const fs::path& base,
                                               const std::string& prefix) noexcept {
    std::size_t removed = 0;
    try {
        std::error_code ec;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            if (!is_named_with(it->path().filename().string(), prefix)) continue;
            const FileDescriptor lock = lock_of_ended_owner(it->path());
            if (!lock.is_open()) continue;
            std::error_code failed;
            fs::remove_all(it->path(), failed);
            if (failed) continue;
            ++removed;
            trace_line(kCommonTag, "removed ", it->path(), ", left by a run that has ended");
        }
    } catch (...) {
        // Out of memory: what is left stays for a later run.
    }
    return removed;
}

TempDirectory::TempDirectory(const std::string& prefix)
    : TempDirectory(system_temporary_directory(), prefix) {}

TempDirectory::TempDirectory(const fs::path& base, const std::string& prefix, RemovalTrace trace,
                             OwnerLock lock)
    : m_trace(trace) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_path = base / (prefix + random_name_part());
        // A non-directory under the name is just another taken name.
        if (::mkdir(m_path.c_str(), S_IRWXU) != 0) {
            if (errno == EEXIST) continue;
            const fs::filesystem_error error = error_of_errno("cannot create directory", m_path);
            m_path.clear();
            throw error;
        }
        m_removal = RemovedOnInterrupt(m_path);
        try {
            // A umask may also take the owner's bits, which the folder needs.
            if (::chmod(m_path.c_str(), S_IRWXU) != 0) {
                throw error_of_errno("cannot set the permissions of", m_path);
            }
            if (lock == OwnerLock::held) m_owner_lock = take_owner_lock(m_path);
        } catch (...) {
            m_removal = RemovedOnInterrupt();
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
            throw;
        }
        return;
    }
    throw std::runtime_error(std::string(kCommonTag) + "failed to create a unique temp directory");
}

TempDirectory::~TempDirectory() {
    if (m_path.empty()) return;
    m_removal = RemovedOnInterrupt();
    try {
        std::error_code ignored;
        const std::uintmax_t removed = fs::remove_all(m_path, ignored);
        if (m_trace == RemovalTrace::traced) {
            trace_line(kCommonTag, "removed ", removed, " entries from ", m_path);
        }
    } catch (...) {
        // Only the trace line can throw (out of memory); a destructor must not.
    }
}

TempFile::TempFile(const fs::path& directory, const std::string& prefix,
                   const std::string& suffix) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_path = directory / (prefix + random_name_part() + suffix);
        // O_EXCL: a name that is taken, by a file or a planted link, is never written through.
        const FileDescriptor file(::open(m_path.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         S_IRUSR | S_IWUSR));
        if (file.is_open()) {
            m_removal = RemovedOnInterrupt(m_path);
            // The umask may have taken the owner's bits too.
            (void)::fchmod(file.get(), S_IRUSR | S_IWUSR);
            return;
        }
        if (errno != EEXIST) return;
    }
}

TempFile::~TempFile() {
    if (m_path.empty()) return;
    m_removal = RemovedOnInterrupt();
    try {
        std::error_code ignored;
        fs::remove(m_path, ignored);
        trace_line(kCommonTag, "removed ", m_path);
    } catch (...) {
        // Only the trace line can throw (out of memory); a destructor must not.
    }
}

ScratchPath::ScratchPath(fs::path path) : m_path(std::move(path)), m_removal(m_path) {}

ScratchPath::~ScratchPath() {
    m_removal = RemovedOnInterrupt();
    std::error_code ignored;
    fs::remove(m_path, ignored);
}

}  // namespace pravel
