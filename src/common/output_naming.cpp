#include "common/output_naming.h"

#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

constexpr int kLastIndex = 9999;

std::string four_digits(int index) {
    const std::string digits = std::to_string(index);
    return std::string(4 - digits.size(), '0') + digits;
}

// A dangling symbolic link counts as free: the status query follows links. So does a name too
// long for the file system: the move to it fails with its own line, which ends one document
// rather than the run. Other failures of the query propagate.
bool is_taken(const fs::path& candidate) {
    std::error_code error;
    const fs::file_status status = fs::status(candidate, error);
    if (error == std::errc::filename_too_long) return false;
    if (error && error != std::errc::no_such_file_or_directory &&
        error != std::errc::not_a_directory) {
        throw fs::filesystem_error("status", candidate, error);
    }
    return fs::exists(status);
}

}  // namespace

fs::path unique_output_path(const fs::path& directory, const std::string& stem,
                            const std::string& extension) {
    int index = 0;
    return unique_output_path(directory, stem, extension, index);
}

fs::path unique_output_path(const fs::path& directory, const std::string& stem,
                            const std::string& extension, int& index) {
    for (; index <= kLastIndex; ++index) {
        const fs::path candidate = index == 0
                                       ? directory / (stem + extension)
                                       : directory / (stem + "_" + four_digits(index) + extension);
        if (!is_taken(candidate)) return candidate;
    }
    throw PravelException(std::string(kCommonTag) +
                              "output indexing aborted - too many file name clashes (tried "
                              "10000 times)",
                          kExitCommandLine);
}

}  // namespace pravel
