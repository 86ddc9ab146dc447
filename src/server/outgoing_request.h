#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/convert_answer.h"

namespace pravel {

// One checked outgoing HTTP request of the service (a webhook's delivery, a document fetched for
// a request), safe against request forgery: only URLs that the server's pattern allows, only to
// the addresses that were checked, within a byte bound and a deadline.

// An absolute http URL taken apart. `host` is the name or address without brackets.
struct HttpUrl {
    std::string scheme;  // "http", lower case
    std::string host;
    std::uint16_t port = 80;
    std::string target;  // path and query, at least "/"
};

// The parts of `url`, or nothing when it is no absolute http or https URL with a host (user
// information, a fragment, spaces and control characters are refused).
[[nodiscard]] std::optional<HttpUrl> parse_http_url(const std::string& url);

// Whether `address` is not a public unicast one: loopback, unspecified, private (10/8,
// 172.16/12, 192.168/16, fc00::/7), shared (100.64/10), link-local (169.254/16, fe80::/10),
// site-local, documentation, benchmarking, multicast, reserved and broadcast ranges, and the
// IPv6 forms that carry an IPv4 address (mapped, compatible, NAT64, 6to4, Teredo) judged as
// special all along.
[[nodiscard]] bool is_special_address(const boost::asio::ip::address& address);

// The IP addresses a pattern names literally: dotted IPv4 addresses (its backslashes removed,
// so that 127\.0\.0\.1 counts) and IPv6 addresses in brackets.
[[nodiscard]] std::vector<boost::asio::ip::address> literal_addresses(const std::string& pattern);

// Where a URL that passed the checks may be sent: the addresses checked, connected to as they
// are, with no second lookup.
struct CheckedUrl {
    std::string url;
    HttpUrl parts;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

// A POSIX extended regular expression that a text must match whole. Copies share the compiled
// expression.
class UrlPattern {
  public:
    UrlPattern() = default;
    // Nothing when `pattern` is no extended regular expression.
    [[nodiscard]] static std::optional<UrlPattern> compiled(const std::string& pattern);

    [[nodiscard]] bool matches_whole(const std::string& text) const;

  private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};

// The URLs one kind of outgoing request may go to: those the whole of a POSIX extended regular
// expression matches and whose host resolves only to public addresses, or is written as an
// address that the pattern names literally. An empty pattern allows nothing.
class UrlPolicy {
  public:
    UrlPolicy() = default;
    // Throws std::invalid_argument when `pattern` is no extended regular expression.
    explicit UrlPolicy(const std::string& pattern);

    [[nodiscard]] bool enabled() const { return m_enabled; }

    // The checked destination of `url` (resolved once, here), or the refusal's text naming it.
    [[nodiscard]] std::variant<CheckedUrl, std::string> check(const std::string& url) const;

  private:
    bool m_enabled = false;
    UrlPattern m_pattern;
    std::vector<boost::asio::ip::address> m_literals;
};

// What is sent. The body is `body`, or the file `body_file` when it is not empty.
struct OutgoingRequest {
    std::string method = "GET";
    HeaderList headers;  // besides Host, Content-Type, Content-Length, User-Agent
    std::string content_type;
    std::string body;
    std::filesystem::path body_file;
};

struct OutgoingLimits {
    std::chrono::steady_clock::time_point deadline;  // for everything: attempts and redirects
    std::uint64_t max_bytes = 0;                     // of the answer's body
    int attempts = 3;   // for a connection that fails, 429, or a 5xx other than 501
    int redirects = 5;  // each to a URL that passes the same checks
};

struct OutgoingResult {
    int status = 0;         // the final answer's status; 0 when none came
    std::string error;      // empty when an answer came whole within the limits
    std::string final_url;  // after the redirects
    std::string content_disposition;
};

// Takes the answer body's bytes as they come (only for a 2xx answer); false stops the transfer.
using BodySink = std::function<bool(const char* data, std::size_t size)>;

// Sends `request` to `url`, following redirects that `policy` allows (301, 302 and 303 only for
// GET; 307 and 308 for any method, with the same body), retrying as `limits` say. Blocks the
// calling thread until the answer or the deadline; never throws for what the network does.
[[nodiscard]] OutgoingResult send_checked(const UrlPolicy& policy, const CheckedUrl& url,
                                          const OutgoingRequest& request,
                                          const OutgoingLimits& limits, const BodySink& sink);

}  // namespace pravel
