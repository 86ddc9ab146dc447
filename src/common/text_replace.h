#pragma once

#include <string>

namespace pravel {

// Replaces every occurrence of `from` in `text` by `to`, left to right, never inside what it put
// there; nothing when `from` is empty.
void replace_all(std::string& text, const std::string& from, const std::string& to);

}  // namespace pravel
