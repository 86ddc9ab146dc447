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

// A dangling symbolic link counts as free: the status query follows links.
bool is_taken(const fs::path& candidate) { return fs::exists(fs::status(candidate)); }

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
