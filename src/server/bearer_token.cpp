#include "server/bearer_token.h"

#include <algorithm>

#include "common/base64.h"

namespace pravel {

namespace {

bool same_in_constant_time(const std::string& header, const std::string& expected) {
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

}  // namespace

bool authorization_matches(const std::string& header, const std::string& token) {
    return same_in_constant_time(header, "Bearer " + token);
}

bool basic_authorization_matches(const std::string& header, const std::string& credentials) {
    return same_in_constant_time(header, "Basic " + base64(credentials));
}

}  // namespace pravel
