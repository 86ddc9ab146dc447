#include "common/token_file.h"

#include <fstream>

#include "trace/pravel_exception.h"

namespace pravel {

std::string read_token_file(const std::string& path, const char* tag) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw PravelException(std::string(tag) + "cannot read the token file '" + path + "'",
                              kExitCommandLine);
    }
    const char* space = " \t\r\n\v\f";
    const std::size_t first = line.find_first_not_of(space);
    const std::string token = first == std::string::npos
                                  ? std::string()
                                  : line.substr(first, line.find_last_not_of(space) - first + 1);
    if (token.empty()) {
        throw PravelException(
            std::string(tag) + "the token file '" + path + "' holds no token on its first line",
            kExitCommandLine);
    }
    return token;
}

}  // namespace pravel
