#pragma once

#include <string>

namespace pravel {

// `bytes` in standard Base64 (RFC 4648, with padding, no line breaks): any text fits an HTTP
// header so.
[[nodiscard]] std::string base64(const std::string& bytes);

}  // namespace pravel
