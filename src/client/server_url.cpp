/*
 * Splits a server address into scheme, host, port and path prefix, and joins the first three again
 * for connecting. The parser works from left to right and gives up at the first part that does not
 * fit, so a caller gets either a full result or nothing. The host checks look at characters only:
 * a host that passes may still not resolve or be well formed.
 */
#include "client/server_url.h"

#include <cctype>

namespace pravel {

namespace {

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool is_host_name(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool allowed =
            std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

bool is_ipv6_text(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::string ServerUrl::origin() const {
    const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return scheme + "://" + shown_host + ":" + std::to_string(port);
}

std::optional<ServerUrl> parse_server_url(const std::string& text) {
    ServerUrl url;
    const std::size_t separator = text.find("://");
    if (separator == std::string::npos) return std::nullopt;
    for (const char c : text.substr(0, separator)) {
        url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    const std::string rest = text.substr(separator + 3);
    if (rest.find_first_of("?#@ \t\r\n") != std::string::npos) return std::nullopt;

    const std::size_t slash = rest.find('/');
    // Without a slash the count is npos, which takes all of the rest.
    const std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    url.base_path = path;

    std::string port_text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        url.host = authority.substr(1, close - 1);
        if (!is_ipv6_text(url.host)) return std::nullopt;
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port_text = after.substr(1);
            if (!all_digits(port_text)) return std::nullopt;
        }
    } else {
        // An IPv6 address without brackets fails here: "fe80::1" leaves ":1" as the port, which is
        // not all digits.
        const std::size_t colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (!is_host_name(url.host)) return std::nullopt;
        if (colon != std::string::npos) {
            port_text = authority.substr(colon + 1);
            if (!all_digits(port_text)) return std::nullopt;
        }
    }
    if (port_text.empty()) {
        url.port = url.scheme == "https" ? 443 : 80;
    } else {
        // Five digits at most keep std::stoi from overflowing; "00080" still gives 80.
        if (port_text.size() > 5) return std::nullopt;
        url.port = std::stoi(port_text);
        if (url.port < 1 || url.port > 65535) return std::nullopt;
    }
    url.shown = text.substr(0, separator + 3) + authority + path;
    return url;
}

}  // namespace pravel
