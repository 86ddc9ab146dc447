#include "common/temp_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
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

std::string prefix_with_owner(const std::string& prefix) {
    return prefix + std::to_string(::getpid()) + "-";
}

std::size_t remove_abandoned_directories(const fs::path& base, const std::string& prefix) noexcept {
    std::size_t removed = 0;
    try {
        std::error_code ec;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            const std::size_t digits_end = name.find('-', prefix.size());
            const std::string digits = name.substr(prefix.size(), digits_end - prefix.size());
            if (digits_end == std::string::npos || digits.empty() || digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            const pid_t owner = static_cast<pid_t>(std::stol(digits));
            std::error_code kind;
            if (owner <= 0 || !fs::is_directory(fs::symlink_status(it->path(), kind))) continue;
            // ESRCH only: EPERM means the owner runs under another user.
            if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
            std::error_code failed;
            fs::remove_all(it->path(), failed);
            if (!failed) {
                ++removed;
                if (is_trace_enabled()) {
                    std::cerr << kCommonTag << "removed " << it->path()
                              << ", left by a run that has ended" << std::endl;
                }
            }
        }
    } catch (...) {
        // Out of memory: what is left stays for a later run.
    }
    return removed;
}

TempDirectory::TempDirectory(const std::string& prefix)
    : TempDirectory(system_temporary_directory(), prefix) {}

TempDirectory::TempDirectory(const fs::path& base, const std::string& prefix, RemovalTrace trace)
    : m_trace(trace) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_path = base / (prefix + random_name_part());
        try {
            if (fs::create_directory(m_path)) {
                m_removal = RemovedOnInterrupt(m_path);
                return;
            }
        } catch (const fs::filesystem_error& error) {
            // A non-directory under the name is just another taken name.
            if (error.code() != std::errc::file_exists) throw;
        }
    }
    throw std::runtime_error(std::string(kCommonTag) + "failed to create a unique temp directory");
}

TempDirectory::~TempDirectory() {
    if (m_path.empty()) return;
    m_removal = RemovedOnInterrupt();
    try {
        std::error_code ignored;
        const std::uintmax_t removed = fs::remove_all(m_path, ignored);
        if (m_trace == RemovalTrace::traced && is_trace_enabled()) {
            std::cerr << kCommonTag << "removed " << removed << " entries from " << m_path
                      << std::endl;
        }
    } catch (...) {
        // Only the trace line can throw (out of memory); a destructor must not.
    }
}

TempFile::TempFile(const fs::path& directory, const std::string& prefix,
                   const std::string& suffix) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_path = directory / (prefix + random_name_part() + suffix);
        // Appending creates a missing file and keeps an existing one as it is.
        const std::ofstream file(m_path, std::ios::binary | std::ios::app);
        if (file.is_open()) {
            m_removal = RemovedOnInterrupt(m_path);
            return;
        }
    }
}

TempFile::~TempFile() {
    if (m_path.empty()) return;
    m_removal = RemovedOnInterrupt();
    try {
        std::error_code ignored;
        fs::remove(m_path, ignored);
        if (is_trace_enabled()) std::cerr << kCommonTag << "removed " << m_path << std::endl;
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
