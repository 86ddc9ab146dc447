#include "convert/sandbox_profile.h"

#include <cstdint>
#include <iostream>

#include "common/file_io.h"
#include "convert/assets/embedded_assets.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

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

}  // namespace

int prepare_sandbox_profile(const fs::path& sandbox) {
    const fs::path user = sandbox / "user";
    if (!install_unless_present(user / "registrymodifications.xcu", kExportDefaults,
                                kExportDefaultsSize)) {
        return kExitProfileNotWritable;
    }
    if (!install_unless_present(user / "Scripts" / "python" / "loConvert.py", kConvertMacro,
                                kConvertMacroSize)) {
        return kExitProfileNotWritable;
    }
    return kExitSuccess;
}

}  // namespace pravel
