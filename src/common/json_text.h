#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pravel {

// A JSON value whose object members keep the order they were added or read in: what is written
// keeps its fields' order, and two objects read are equal only with their members in one order.
using Json = nlohmann::ordered_json;

// How the bytes of a string that a reader could not take as they are appear in its literal.
enum class JsonBytes {
    // For people and their tools (answers, logs, reports): bytes that are not valid UTF-8 become
    // U+FFFD, and DEL is escaped as the other control characters are, so that a client's name can
    // never break the line it is written in.
    readable,
    // For a program that must get the bytes back (the macro's payload): DEL passes as it is, and
    // each byte that is not valid UTF-8 becomes the lone surrogate U+DC80 + (byte - 0x80), which
    // Python's JSON reader keeps and os.fsencode turns back into the byte.
    recoverable,
};

// `text` as a JSON string literal, quotes included: '"' and '\' escaped, control characters as
// \u00XX, valid UTF-8 as it is; the other bytes as `bytes` says.
[[nodiscard]] std::string json_quoted(const std::string& text,
                                      JsonBytes bytes = JsonBytes::readable);

enum class JsonLayout {
    compact,   // one line, no spaces: {"a":1,"b":["x"]}
    indented,  // each member and element on its own line, four spaces a level, a closing newline
};

// `value` as JSON text; its strings quoted by json_quoted with `bytes`. Never throws on a string's
// bytes, whatever they are.
[[nodiscard]] std::string json_text(const Json& value, JsonLayout layout,
                                    JsonBytes bytes = JsonBytes::readable);

// The JSON value `text` holds (surrounding white space allowed); nothing when it is no JSON.
[[nodiscard]] std::optional<Json> json_parsed(const std::string& text);

// Whether `text` is valid UTF-8 throughout (ASCII is).
[[nodiscard]] bool is_valid_utf8(const std::string& text);

}  // namespace pravel
