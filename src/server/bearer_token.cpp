#include "server/bearer_token.h"

#include <fstream>

#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {

std::string read_token_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw PravelException(std::string(kServerTag) + "cannot read the token file '" + path + "'",
                              kExitCommandLine);
    }
    const char* space = " \t\r\n\v\f";
    const std::size_t first = line.find_first_not_of(space);
    const std::string token = first == std::string::npos
                                  ? std::string()
                                  : line.substr(first, line.find_last_not_of(space) - first + 1);
    if (token.empty()) {
        throw PravelException(std::string(kServerTag) + "the token file '" + path +
                                  "' holds no token on its first line",
                              kExitCommandLine);
    }
    return token;
}

bool authorization_matches(const std::string& header, const std::string& token) {
    const std::string expected = "Bearer " + token;
    // Every byte of the longer string is looked at; only the length of the token is told.
    const std::size_t length = std::max(header.size(), expected.size());
    unsigned char difference = header.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = i < header.size() ? static_cast<unsigned char>(header[i]) : 0;
        const auto b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}

}  // namespace pravel
