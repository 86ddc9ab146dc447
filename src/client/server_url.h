#pragma once

#include <optional>
#include <string>

namespace pravel {

// The address of a pravel-server as --server and PRAVEL_SERVER give it:
// http[s]://HOST[:PORT][/PATH], HOST a name, an IPv4 address or an IPv6 address in brackets.
// The routes are taken below PATH, so that a server behind a proxy's prefix can be named.
struct ServerUrl {
    std::string scheme;     // "http" or "https"
    std::string host;       // without brackets
    int port = 0;           // the given one, else 80 or 443
    std::string base_path;  // "" or "/prefix", never ending in '/'
    std::string shown;      // as the lines name the server: the URL without a trailing '/'

    // "scheme://host:port", as httplib::Client takes it (an IPv6 host in brackets).
    [[nodiscard]] std::string origin() const;
};

// Nothing when `text` is no such address (another scheme, no host, a port outside 1-65535, a
// user part, a query or a fragment).
[[nodiscard]] std::optional<ServerUrl> parse_server_url(const std::string& text);

}  // namespace pravel
