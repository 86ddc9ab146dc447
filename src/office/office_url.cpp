/*
 * Turns a directory path into a file URL by making it absolute and copying it byte by byte,
 * escaping whatever is neither unreserved nor a slash.
 */
#include "office/office_url.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace pravel {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string installation_url(const std::string& sandbox_dir) {
    const std::string absolute = fs::absolute(sandbox_dir).string();
    std::string url = "file://";
    for (const char c : absolute) {
        // Where char is signed, byte 0xC3 would print as FFFFFFC3 and be cut to "%FF"; the cast
        // gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte) || c == '/') {
            url += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            url += escape;
        }
    }
    return url;
}

}  // namespace pravel
