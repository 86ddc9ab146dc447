#pragma once

#include <string>

namespace pravel {

// "file://" + the sandbox path made absolute against the current directory, every byte outside
// the RFC 3986 unreserved set and "/" percent-encoded: the office hangs on a relative path and
// aborts on an unescaped "#".
[[nodiscard]] std::string installation_url(const std::string& sandbox_dir);

}  // namespace pravel
