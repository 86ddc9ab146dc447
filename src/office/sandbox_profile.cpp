#include "office/sandbox_profile.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "office/assets/embedded_assets.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

constexpr const char* kSandboxLockName = "pravel.lock";

// True when the file holds exactly these bytes.
bool holds_bytes(const fs::path& path, const unsigned char* bytes, std::uint32_t length) {
    const std::optional<std::string> content = read_whole_file(path);
    return content && *content == std::string(reinterpret_cast<const char*>(bytes), length);
}

// False only when the file had to be written and could not be. An existing file is never
// replaced: the office itself updates its configuration file between runs.
bool install_unless_present(const fs::path& path, const unsigned char* bytes,
                            std::uint32_t length) {
    if (fs::exists(path)) {
        if (is_trace_enabled()) {
            std::cerr << kConvertTag << "re-using existing " << path << std::endl;
        }
        return true;
    }
    if (is_trace_enabled()) std::cerr << kConvertTag << "creating " << path << std::endl;
    return write_file(path, bytes, length);
}

// The macro is this program's own code, not a setting: a kept sandbox made by an older build gets
// the current one, or the document would be opened with the old macro's weaker load settings.
// Anything but a regular file with other content is left as it is.
bool install_current_macro(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && !holds_bytes(path, kConvertMacro, kConvertMacroSize)) {
        if (is_trace_enabled()) {
            std::cerr << kConvertTag << "replacing outdated " << path << std::endl;
        }
        return write_file(path, kConvertMacro, kConvertMacroSize);
    }
    return install_unless_present(path, kConvertMacro, kConvertMacroSize);
}

}  // namespace

int prepare_sandbox_profile(const fs::path& sandbox) {
    const fs::path user = sandbox / "user";
    if (!install_unless_present(user / "registrymodifications.xcu", kExportDefaults,
                                kExportDefaultsSize)) {
        return kExitProfileNotWritable;
    }
    if (!install_current_macro(user / "Scripts" / "python" / "loConvert.py")) {
        return kExitProfileNotWritable;
    }
    return kExitSuccess;
}

std::unique_ptr<FileLock> lock_sandbox(const fs::path& sandbox) {
    std::error_code ignored;
    fs::create_directories(sandbox, ignored);
    return std::make_unique<FileLock>(sandbox / kSandboxLockName, [&] {
        std::cerr << kConvertTag << "waiting for another run to finish with the sandbox " << sandbox
                  << std::endl;
    });
}

std::unique_ptr<TempDirectory> make_office_temporary_directory(const fs::path& sandbox) {
    try {
        return std::make_unique<TempDirectory>(fs::absolute(sandbox), "tmp.", RemovalTrace::quiet);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace pravel
