/*
 * Turns a Json value into text with its own recursive writer, and parses text without letting
 * syntax errors throw. json_text starts append_text at depth 0; strings go through json_quoted,
 * containers through append_container, which calls append_text again one level deeper, and other
 * scalars through the library's dump. The append functions share one output string. json_quoted
 * and is_valid_utf8 both rely on utf8_length, so they agree on which sequences pass.
 */
#include "common/json_text.h"

#include <cstdio>

namespace pravel {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // C0 and C1 could only start overlong forms of ASCII, and F5 upward would pass U+10FFFF, so
    // they give 0, as does a continuation byte with no lead.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // A sequence cut off by the end of the string is invalid; checked first so that the loop stays
    // in range.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

void append_escaped(std::string& out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
    out += escaped;
}

// A byte that is no part of valid UTF-8, as `bytes` says.
void append_invalid(std::string& out, unsigned char byte, JsonBytes bytes) {
    if (bytes == JsonBytes::readable) {
        out += "\\ufffd";
        return;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", 0xDC00u + byte);
    out += escaped;
}

// Declared ahead because it and append_container call each other.
void append_text(std::string& out, const Json& value, JsonLayout layout, JsonBytes bytes,
                 int depth);

// The members or elements of `value` between `open` and `close`.
void append_container(std::string& out, const Json& value, JsonLayout layout, JsonBytes bytes,
                      int depth) {
    const bool object = value.is_object();
    const bool indented = layout == JsonLayout::indented;
    // Members sit one level deeper than the brackets: at depth 1 they get 8 spaces and the closing
    // bracket 4.
    const std::string inner = indented ? std::string(4 * (depth + 1), ' ') : std::string();
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indented) out += "\n" + inner;
        if (object) {
            // Keys are asked for only in objects; the library's iterator throws on key() for an
            // array.
            out += json_quoted(it.key(), bytes);
            out += indented ? ": " : ":";
        }
        append_text(out, it.value(), layout, bytes, depth + 1);
    }
    // An empty container closes on a line of its own too, as the job lists always did.
    if (indented) out += "\n" + std::string(4 * depth, ' ');
    out += object ? '}' : ']';
}

void append_text(std::string& out, const Json& value, JsonLayout layout, JsonBytes bytes,
                 int depth) {
    if (value.is_string()) {
        out += json_quoted(value.get_ref<const std::string&>(), bytes);
    } else if (value.is_object() || value.is_array()) {
        append_container(out, value, layout, bytes, depth);
    } else {
        out += value.dump();  // a number, true, false or null: no string in it to throw on
    }
}

}  // namespace

bool is_valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string json_quoted(const std::string& text, JsonBytes bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8_length(text, i);
            if (length == 0) {
                append_invalid(out, byte, bytes);
                // Only one byte is passed over, so the rest is examined afresh: E2 82 41 gives two
                // escapes and then a plain A.
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || (byte == 0x7f && bytes == JsonBytes::readable)) {
            append_escaped(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
        ++i;
    }
    return out + "\"";
}

std::string json_text(const Json& value, JsonLayout layout, JsonBytes bytes) {
    std::string out;
    append_text(out, value, layout, bytes, 0);
    if (layout == JsonLayout::indented) out += '\n';
    return out;
}

std::optional<Json> json_parsed(const std::string& text) {
    // A syntax error yields a discarded value, which differs from JSON null: the text "null"
    // returns a Json holding null.
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace pravel
