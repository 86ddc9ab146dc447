#include "office/sandbox_profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "office/assets/embedded_assets.h"
#include "office/prepared_profile.h"
#include "trace/failure.h"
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
        trace_line(kConvertTag, "re-using existing ", path);
        return true;
    }
    trace_line(kConvertTag, "creating ", path);
    return write_file(path, bytes, length);
}

// The macro is this program's own code, not a setting: a kept sandbox made by an older build gets
// the current one, or the document would be opened with the old macro's weaker load settings.
// Anything but a regular file with other content is left as it is.
bool install_current_macro(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && !holds_bytes(path, kConvertMacro, kConvertMacroSize)) {
        trace_line(kConvertTag, "replacing outdated ", path);
        return write_file(path, kConvertMacro, kConvertMacroSize);
    }
    return install_unless_present(path, kConvertMacro, kConvertMacroSize);
}

// A profile file that could not be written; `error` is the errno of the failure.
Failure unwritable_profile(const fs::path& sandbox, int error) {
    std::string text = "cannot write the office profile in '" + sandbox.string() + "'";
    if (error != 0) text += ": " + std::generic_category().message(error);
    return failure_of(kExitProfileNotWritable, "profile", kConvertTag, text);
}

// The names of the files and folders a run makes in the sandbox and removes at its end.
bool is_left_by_a_run(const std::string& name) {
    for (const char* prefix : {"payload.", "tmp.", "jobs."}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

void remove_leftovers(const fs::path& sandbox) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(sandbox, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_left_by_a_run(name)) continue;
        std::error_code failed;
        fs::remove_all(it->path(), failed);
        if (!failed) removed.push_back(name);
    }
    if (removed.empty()) return;
    std::sort(removed.begin(), removed.end());
    // Told as it happens, whether or not --trace is on: it is no failure of the run.
    std::ostringstream line;
    line << kConvertTag << "removed what an ended run left in the sandbox " << sandbox << ":";
    for (const std::string& name : removed) line << " " << name;
    write_diagnostic_line(line.str());
}

}  // namespace

Failure install_sandbox_profile(const fs::path& sandbox) {
    const fs::path user = sandbox / "user";
    errno = 0;
    if (!install_unless_present(user / "registrymodifications.xcu", kExportDefaults,
                                kExportDefaultsSize)) {
        return unwritable_profile(sandbox, errno);
    }
    errno = 0;
    if (!install_current_macro(user / "Scripts" / "python" / "loConvert.py")) {
        return unwritable_profile(sandbox, errno);
    }
    return {};
}

int prepare_sandbox_profile(const fs::path& sandbox) {
    const Failure failure = install_sandbox_profile(sandbox);
    if (failure.failed()) write_diagnostic_text(failure.lines);
    return failure.status;
}

std::unique_ptr<FileLock> lock_sandbox(const fs::path& sandbox) {
    std::error_code ignored;
    fs::create_directories(sandbox, ignored);
    // Told as it happens: the run is not failing, it waits.
    auto lock = std::make_unique<FileLock>(sandbox / kSandboxLockName, [&] {
        std::ostringstream line;
        line << kConvertTag << "waiting for another run to finish with the sandbox " << sandbox;
        write_diagnostic_line(line.str());
    });
    if (lock->held()) remove_leftovers(sandbox);
    return lock;
}

std::unique_ptr<TempDirectory> make_office_temporary_directory(const fs::path& sandbox) {
    try {
        return std::make_unique<TempDirectory>(fs::absolute(sandbox), "tmp.", RemovalTrace::quiet);
    } catch (const std::exception&) {
        return nullptr;
    }
}

HeldProfile hold_profile(const fs::path& sandbox, const std::string& office,
                         ProfileSeeding seeding) {
    HeldProfile held;
    held.lock = lock_sandbox(sandbox);
    if (seeding != ProfileSeeding::none) {
        std::error_code ec;
        const bool fresh = !fs::exists(sandbox / "user", ec);
        if (fresh && seeding == ProfileSeeding::now) seed_profile(sandbox, office);
        held.unseeded = fresh && seeding == ProfileSeeding::at_first_start;
        held.status = prepare_sandbox_profile(sandbox);
        if (held.status != kExitSuccess) return held;
    }
    held.office_tmp = make_office_temporary_directory(sandbox);
    return held;
}

}  // namespace pravel
