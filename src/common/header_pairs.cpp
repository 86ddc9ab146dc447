/*
 * Turns pairs of texts into one header value and back. Each text is escaped before the separators
 * are added, so neither '=' nor ", " can occur inside one, and the parser may split first and
 * decode afterwards. One malformed item rejects the whole value instead of yielding some of its
 * pairs.
 */
#include "common/header_pairs.h"

#include <cctype>

namespace pravel {

namespace {

// Not '%': HTTP libraries (cpp-httplib among them) decode percent escapes in the header values
// they read, which would bring back the separators.
constexpr char kEscape = '~';

std::string encoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // isalnum follows the locale and may accept bytes from 0x80 up; the second test keeps
        // those escaped.
        if (std::isalnum(byte) != 0 && byte < 0x80) {
            out += c;
        } else if (c == '-' || c == '.' || c == '_') {
            out += c;
        } else {
            out += kEscape;
            // High half first: the escape character itself, 0x7E, becomes "~7E".
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != kEscape) {
            // `encoded` never leaves these four bare. In "a=b=c" the item is split at the first
            // '=', and "b=c" is then refused here.
            if (c == '=' || c == ',' || c == ' ' || c == '%') return std::nullopt;
            out += c;
            continue;
        }
        // Two digits must follow the escape: in "a~4" it stands at index 1, and 1 + 2 reaches the
        // size 3.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace

std::string header_pairs(const TextPairs& pairs) {
    std::string value;
    for (const auto& [first, second] : pairs) {
        if (!value.empty()) value += ", ";
        value += encoded(first) + "=" + encoded(second);
    }
    return value;
}

std::optional<TextPairs> parse_header_pairs(const std::string& value) {
    TextPairs pairs;
    std::size_t start = 0;
    while (start < value.size()) {
        std::size_t end = value.find(", ", start);
        if (end == std::string::npos) end = value.size();
        const std::string item = value.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::optional<std::string> first = decoded(item.substr(0, equals));
        const std::optional<std::string> second = decoded(item.substr(equals + 1));
        // Only the first text must not be empty: "a=" gives "a" paired with an empty text, "=b" is
        // refused.
        if (!first || !second || first->empty()) return std::nullopt;
        pairs.emplace_back(*first, *second);
        if (end == value.size()) break;
        start = end + 2;
        if (start >= value.size()) return std::nullopt;  // a separator with nothing after it
    }
    return pairs;
}

}  // namespace pravel
