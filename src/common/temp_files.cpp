#include "common/temp_files.h"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/random_name.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

constexpr int kAttempts = 8;

}  // namespace

TempDirectory::TempDirectory(const std::string& prefix)
    : TempDirectory(fs::temp_directory_path(), prefix) {}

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
