#pragma once

#include <string>

namespace pravel {

// The token of a --token-file, for the service and for its client alike: the file's first line
// without surrounding white space. Throws PravelException (code 10), its line tagged with `tag`,
// when the file cannot be read or holds no token.
[[nodiscard]] std::string read_token_file(const std::string& path, const char* tag);

// The "user:password" line of a --basic-auth-file: the first line without its line end, a user
// name before the first colon. The file must be readable by its owner only, as a password file.
// Throws PravelException (code 10), its line tagged with `tag`, otherwise; the line never shows
// what the file holds.
[[nodiscard]] std::string read_credentials_file(const std::string& path, const char* tag);

}  // namespace pravel
