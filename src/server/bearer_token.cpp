#include "server/bearer_token.h"

#include <algorithm>

namespace pravel {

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
