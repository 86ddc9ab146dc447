#include "common/run_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>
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

// Without the birth time an inode number names a file only until the file is gone: ext4 gives
// a freed number to the next new file, e.g. the PDF another run writes under another stem.
std::optional<RunNames::FileIdentity> RunNames::identity_of(const fs::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) {
        return std::nullopt;
    }
    const bool born = (info.stx_mask & STATX_BTIME) != 0;
    return FileIdentity{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino,
                        born ? info.stx_btime.tv_sec : 0, born ? info.stx_btime.tv_nsec : 0};
}

RunNames::RunNames(const std::vector<std::string>& inputs,
                   const std::vector<std::string>& written) {
    for (const std::string& input : inputs) add(input);
    for (const std::string& output : written) add(output);
}

bool RunNames::is_claimed(const fs::path& path) const {
    if (m_paths.count(normal_form(path)) != 0) return true;
    // Followed through links: a link to an input names the input.
    const std::optional<FileIdentity> identity = identity_of(path);
    return identity && m_files.count(*identity) != 0;
}

void RunNames::claim(const fs::path& path) { add(path); }

void RunNames::add(const fs::path& path) {
    m_paths.insert(normal_form(path));
    if (const std::optional<FileIdentity> identity = identity_of(path)) {
        m_files.insert(*identity);
    }
}

}  // namespace pravel
