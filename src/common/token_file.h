#pragma once

#include <string>

namespace pravel {

// The token of a --token-file, for the service and for its client alike: the file's first line
// without surrounding white space. Throws PravelException (code 10), its line tagged with `tag`,
// when the file cannot be read or holds no token.
[[nodiscard]] std::string read_token_file(const std::string& path, const char* tag);

}  // namespace pravel
