/*
 * Splits a client's file name into a stem and an extension, makes the stem fit for use on disk,
 * and encodes names for a response header. Stem and extension are both cut at the dot that one
 * shared helper finds, so joining them neither loses nor doubles a suffix; one that does not
 * qualify stays in the stem. The functions share no state and work on bytes, not characters.
 */
#include "server/upload_names.h"

#include <cstdio>
#include <cstring>

namespace pravel {

namespace {

constexpr std::size_t kMaxStemBytes = 120;
constexpr std::size_t kMaxExtensionChars = 16;

std::string base_name(const std::string& client_name) {
    const std::size_t slash = client_name.find_last_of("/\\");
    return slash == std::string::npos ? client_name : client_name.substr(slash + 1);
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where the extension begins in `base`, or npos: a dot that is not the first character, followed
// by a valid extension.
std::size_t extension_start(const std::string& base) {
    const std::size_t dot = base.rfind('.');
    // A leading dot starts no extension: ".docx" is all stem, and safe_stem then drops the dot and
    // gives "docx".
    if (dot == std::string::npos || dot == 0) return std::string::npos;
    const std::size_t length = base.size() - dot - 1;
    if (length == 0 || length > kMaxExtensionChars) return std::string::npos;
    for (std::size_t i = dot + 1; i < base.size(); ++i) {
        if (!is_ascii_alnum(base[i])) return std::string::npos;
    }
    return dot;
}

}  // namespace

std::string safe_stem(const std::string& client_name) {
    const std::string base = base_name(client_name);
    const std::size_t dot = extension_start(base);
    const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);

    std::string safe;
    for (const char c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe = byte < 0x20 || byte == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
        safe += unsafe ? '_' : c;
    }
    const std::size_t first = safe.find_first_not_of(". ");
    safe = first == std::string::npos ? std::string() : safe.substr(first);
    if (safe.size() > kMaxStemBytes) {
        // safe[cut] is the first byte dropped. With a two-byte character at 119 and 120, byte 120
        // is a continuation, so the cut moves to 119 and the whole character goes.
        std::size_t cut = kMaxStemBytes;
        // Not inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
        safe.resize(cut);
    }
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
    // Reached for "" and "..", of which the trimming leaves nothing.
    return safe.empty() ? "document" : safe;
}

std::string safe_extension(const std::string& client_name) {
    const std::string base = base_name(client_name);
    const std::size_t dot = extension_start(base);
    return dot == std::string::npos ? std::string() : base.substr(dot);
}

std::string shown_name(const std::string& client_name) {
    return safe_stem(client_name) + safe_extension(client_name);
}

std::string attachment_disposition(const std::string& file_name) {
    std::string fallback;
    std::string encoded;
    for (const char c : file_name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = is_ascii_alnum(c) || std::strchr("-._~", c) != nullptr;
        // Quote and backslash would end or escape the quoted string. Replacement is per byte, so a
        // two-byte "é" becomes "__" here and "%C3%A9" in the encoded form.
        fallback += (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '%') ? c : '_';
        if (plain) {
            encoded += c;
        } else {
            // Room for '%', two hex digits and the terminating null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            encoded += escaped;
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace pravel
