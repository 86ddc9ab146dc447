#pragma once

#include <string>

namespace pravel {

// The token of --token-file: the file's first line without surrounding white space. Throws
// PravelException (code 10) when the file cannot be read or holds no token.
[[nodiscard]] std::string read_token_file(const std::string& path);

// Whether an Authorization header value is "Bearer <token>". The comparison takes the same time
// wherever the first difference lies, so that timing tells nothing about the token.
[[nodiscard]] bool authorization_matches(const std::string& header, const std::string& token);

}  // namespace pravel
