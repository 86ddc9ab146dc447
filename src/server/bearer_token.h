#pragma once

#include <string>

namespace pravel {

// Whether an Authorization header value is "Bearer <token>". The comparison takes the same time
// wherever the first difference lies, so that timing tells nothing about the token.
[[nodiscard]] bool authorization_matches(const std::string& header, const std::string& token);

// Whether an Authorization header value is "Basic " and the Base64 of `credentials`
// ("user:password"), compared as above.
[[nodiscard]] bool basic_authorization_matches(const std::string& header,
                                               const std::string& credentials);

}  // namespace pravel
