#include "common/run_names.h"

#include <sys/stat.h>

#include <system_error>

namespace fs = std::filesystem;

namespace pravel {
namespace {

std::string normal_form(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

}  // namespace

RunNames::RunNames(const std::vector<std::string>& inputs,
                   const std::vector<std::string>& written) {
    for (const std::string& input : inputs) add(input);
    for (const std::string& output : written) add(output);
}

bool RunNames::is_claimed(const fs::path& path) const {
    if (m_paths.count(normal_form(path)) != 0) return true;
    // Followed through links: a link to an input names the input.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return m_files.count({info.st_dev, info.st_ino}) != 0;
}

void RunNames::claim(const fs::path& path) { add(path); }

void RunNames::add(const fs::path& path) {
    m_paths.insert(normal_form(path));
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) m_files.insert({info.st_dev, info.st_ino});
}

}  // namespace pravel
