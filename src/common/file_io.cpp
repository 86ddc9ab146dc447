#include "common/file_io.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

void check_input_file(const fs::path& path) {
    if (!fs::exists(fs::status(path))) {
        throw PravelException(
            std::string(kCommonTag) + "input file '" + path.string() + "' not found",
            kExitInputFile);
    }
    if (::access(path.c_str(), R_OK) != 0) {
        throw PravelException(
            std::string(kCommonTag) + "failed to read from '" + path.string() + "' input file",
            kExitInputFile);
    }
}

void ensure_target_directory(const fs::path& directory) {
    try {
        fs::create_directories(directory);
    } catch (const std::exception&) {
        throw PravelException(std::string(kCommonTag) + "failed to create the '" +
                                  directory.string() + "' target directory",
                              kExitCommandLine);
    }
}

bool write_file(const fs::path& path, const void* bytes, std::uint32_t length) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    if (length > 0) out.write(static_cast<const char*>(bytes), length);
    return !out.fail();
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

void dump_file_to_trace(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        std::cerr << "Failed to open file: " << path << std::endl;
        return;
    }
    // Chunked rather than `<< rdbuf()`, which sets failbit on std::cerr for an empty file.
    std::vector<char> buffer(64 * 1024);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        std::cerr.write(buffer.data(), in.gcount());
    }
    std::cerr.flush();
}

}  // namespace pravel
