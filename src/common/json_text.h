#pragma once

#include <string>

namespace pravel {

// `text` as a JSON string literal, quotes included; bytes that are not valid UTF-8 become U+FFFD
// so that a client's name can never break the line it is written in.
[[nodiscard]] std::string json_quoted(const std::string& text);

// Whether `text` is valid UTF-8 throughout (ASCII is).
[[nodiscard]] bool is_valid_utf8(const std::string& text);

}  // namespace pravel
