#pragma once

#include <map>
#include <string>

namespace pravel {

// The string members of a flat JSON object, as the server's error answers are made
// ({"document": "a.docx", "error": "..."}), unescaped to UTF-8. Members of other kinds are
// skipped; reading stops at the first thing that is not JSON, keeping what came before.
[[nodiscard]] std::map<std::string, std::string> json_string_fields(const std::string& body);

}  // namespace pravel
