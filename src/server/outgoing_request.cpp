/*
 * Sends HTTP requests to URLs that a pattern allows, and keeps them away from non-public addresses
 * unless the pattern spells the address out. UrlPolicy::check() parses a URL, matches it, resolves
 * its host and returns a CheckedUrl with the very endpoints it examined. send_checked() connects
 * to those endpoints without resolving again, so what was checked is what is reached. It retries
 * within one deadline and passes every redirect target through check() again. Only the body of a
 * 2xx answer goes to the caller's sink, which keeps retries and redirects from mixing bodies.
 */
#include "server/outgoing_request.h"

#include <regex.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace pravel {

namespace {

using Clock = std::chrono::steady_clock;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool in_v4(std::uint32_t address, std::uint32_t network, int bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == (network & mask);
}

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

bool is_special_v4(std::uint32_t address) {
    struct Range {
        std::uint32_t network;
        int bits;
    };
    static constexpr Range kSpecial[] = {
        {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},     {v4(100, 64, 0, 0), 10},
        {v4(127, 0, 0, 0), 8},    {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12},
        {v4(192, 0, 0, 0), 24},   {v4(192, 0, 2, 0), 24},   {v4(192, 88, 99, 0), 24},
        {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15},  {v4(198, 51, 100, 0), 24},
        {v4(203, 0, 113, 0), 24}, {v4(224, 0, 0, 0), 4},    {v4(240, 0, 0, 0), 4},
    };
    for (const Range& range : kSpecial) {
        if (in_v4(address, range.network, range.bits)) return true;
    }
    return false;
}

bool is_special_v6(const asio::ip::address_v6::bytes_type& b) {
    bool zero_prefix = true;  // ::/96: unspecified, loopback, compatible and mapped forms
    for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && b[i] == 0;
    if (zero_prefix) return true;
    const unsigned first = (unsigned{b[0]} << 8) | b[1];
    const unsigned second = (unsigned{b[2]} << 8) | b[3];
    if ((b[0] & 0xfe) == 0xfc) return true;                // fc00::/7 unique local
    if (first >= 0xfe80 && first <= 0xfeff) return true;   // fe80::/10 link, fec0::/10 site
    if (b[0] == 0xff) return true;                         // multicast
    if (first == 0x0064 && second == 0xff9b) return true;  // 64:ff9b::/96 NAT64 (and /48)
    if (first == 0x0100 && second == 0 && b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] == 0) {
        return true;  // 100::/64 discard
    }
    // The first 16 bits are fixed and a /23 leaves 7 more, so the top 7 bits of second must be
    // zero, which is second below 0x0200. The /20 further down works the same way with 4 bits and
    // 0x1000.
    if (first == 0x2001 && second < 0x0200) return true;   // 2001::/23, Teredo among them
    if (first == 0x2001 && second == 0x0db8) return true;  // documentation
    if (first == 0x2002) return true;                      // 6to4
    if (first == 0x3fff && second < 0x1000) return true;   // documentation 3fff::/20
    return false;
}

// Only full notation counts as an address. A short form such as 127.1 is none here; check() hands
// it to the resolver as a name and judges whatever address comes back.
std::optional<asio::ip::address> strict_address(const std::string& text) {
    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(text, error);
    if (error) return std::nullopt;
    return address;
}

bool is_port(const std::string& text, std::uint16_t& port) {
    // Five digits at most keep value under 100000, so it cannot overflow. port is written only on
    // success, which leaves the scheme's default in place until then.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The host and port of an authority ("host", "host:port", "[v6]:port"); false when malformed.
bool split_authority(const std::string& authority, HttpUrl& url) {
    std::string port_text;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        // close is 1 for "[]", which has no address inside. The host is stored without its
        // brackets, and host_header() puts them back.
        if (close == std::string::npos || close < 2) return false;
        url.host = authority.substr(1, close - 1);
        if (!strict_address(url.host) || !strict_address(url.host)->is_v6()) return false;
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port_text = rest.substr(1);
            if (!is_port(port_text, url.port)) return false;
        }
        return true;
    }
    const std::size_t colon = authority.find(':');
    url.host = lower(authority.substr(0, colon));
    // A colon must be followed by a port, so "host:" is malformed. An IPv6 address without
    // brackets fails here too, as what follows its first colon is no number.
    if (colon != std::string::npos && !is_port(authority.substr(colon + 1), url.port)) {
        return false;
    }
    if (url.host.empty()) return false;
    // Percent escapes and non-ASCII names are refused, so a host has one plain spelling.
    for (const char c : url.host) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

std::optional<HttpUrl> parse_http_url(const std::string& url) {
    for (const char c : url) {
        // The target goes into the request line as it stands, where a space or line break would
        // end it early.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    }
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return std::nullopt;
    HttpUrl parts;
    parts.scheme = lower(url.substr(0, scheme_end));
    if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
    parts.port = parts.scheme == "http" ? 80 : 443;
    const std::size_t authority_start = scheme_end + 3;
    const std::size_t path_start = url.find_first_of("/?#", authority_start);
    // Without a path, path_start is npos and the count runs past the end, so substr takes all that
    // is left.
    const std::string authority = url.substr(authority_start, path_start - authority_start);
    // No user name or password may stand before the host, where it could be mistaken for the host
    // itself. An @ in the path or query is fine.
    if (authority.find('@') != std::string::npos) return std::nullopt;
    if (!split_authority(authority, parts)) return std::nullopt;
    parts.target = path_start == std::string::npos ? "/" : url.substr(path_start);
    if (parts.target.find('#') != std::string::npos) return std::nullopt;
    if (parts.target.front() == '?') parts.target.insert(0, "/");
    return parts;
}

bool is_special_address(const asio::ip::address& address) {
    if (address.is_v4()) return is_special_v4(address.to_v4().to_uint());
    return is_special_v6(address.to_v6().to_bytes());
}

// Finds the addresses a pattern spells out, which check() then accepts even when they are not
// public. Dropping the backslashes turns 10\.0\.0\.5 into 10.0.0.5. In (10\.0\.0\.5|10\.0\.0\.6)
// both are found, while 10\.0\.0\.[0-9]+ names none, since 10.0.0. is no whole address.
std::vector<asio::ip::address> literal_addresses(const std::string& pattern) {
    std::string plain;
    for (const char c : pattern) {
        if (c != '\\') plain += c;
    }
    std::vector<asio::ip::address> found;
    // Each whole run of name characters that is a dotted IPv4 address, so that neither a part of
    // a longer name or number (a10.0.0.1, 1.2.3.4.5) counts.
    const auto name_char = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '-';
    };
    for (std::size_t at = 0; at < plain.size();) {
        if (!name_char(plain[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < plain.size() && name_char(plain[end])) ++end;
        const std::optional<asio::ip::address> address = strict_address(plain.substr(at, end - at));
        if (address && address->is_v4()) found.push_back(*address);
        at = end;
    }
    // An IPv6 address is looked for between brackets, as in a URL. A bracket expression such as
    // [0-9] also gets here and is dropped because it does not parse as an address.
    for (std::size_t open = plain.find('['); open != std::string::npos;
         open = plain.find('[', open + 1)) {
        const std::size_t close = plain.find(']', open);
        if (close == std::string::npos) break;
        const std::optional<asio::ip::address> address =
            strict_address(plain.substr(open + 1, close - open - 1));
        if (address && address->is_v6()) found.push_back(*address);
    }
    return found;
}

struct UrlPattern::Compiled {
    regex_t expression{};
    // regfree() may only be given an expression that regcomp() compiled, so a failed compilation
    // must leave this false.
    bool made = false;
    ~Compiled() {
        if (made) ::regfree(&expression);
    }
};

std::optional<UrlPattern> UrlPattern::compiled(const std::string& pattern) {
    auto compiled = std::make_shared<Compiled>();
    compiled->made = ::regcomp(&compiled->expression, pattern.c_str(), REG_EXTENDED) == 0;
    if (!compiled->made) return std::nullopt;
    UrlPattern made;
    made.m_compiled = std::move(compiled);
    return made;
}

bool UrlPattern::matches_whole(const std::string& text) const {
    // regexec() stops at a NUL, so text after one would go unmatched.
    if (!m_compiled || text.find('\0') != std::string::npos) return false;
    // POSIX matching is leftmost-longest: a match that spans the whole text is the one found
    // when there is one.
    regmatch_t match{};
    if (::regexec(&m_compiled->expression, text.c_str(), 1, &match, 0) != 0) return false;
    return match.rm_so == 0 && static_cast<std::size_t>(match.rm_eo) == text.size();
}

UrlPolicy::UrlPolicy(const std::string& pattern)
    : m_enabled(!pattern.empty()), m_literals(literal_addresses(pattern)) {
    if (!m_enabled) return;
    std::optional<UrlPattern> compiled = UrlPattern::compiled(pattern);
    if (!compiled) throw std::invalid_argument("no extended regular expression: " + pattern);
    m_pattern = std::move(*compiled);
}

std::variant<CheckedUrl, std::string> UrlPolicy::check(const std::string& url) const {
    const std::string named = "URL '" + url + "'";
    if (!m_enabled) return named + " is refused: this server fetches and sends to no URL";
    const std::optional<HttpUrl> parts = parse_http_url(url);
    if (!parts) return named + " is no absolute http URL";
    // The URL is matched as written, before its scheme and host are put in lower case. This comes
    // before the lookup, so a URL the pattern does not allow causes no DNS query.
    if (!m_pattern.matches_whole(url)) return named + " does not match the allowed pattern";
    // This client speaks no TLS: an https URL would go out in clear text under a name that
    // promises otherwise, so it goes nowhere.
    if (parts->scheme != "http") return named + " is refused: this server sends over http only";
    CheckedUrl checked{url, *parts, {}};
    if (const std::optional<asio::ip::address> literal = strict_address(parts->host)) {
        checked.endpoints.emplace_back(*literal, parts->port);
    } else {
        asio::io_context io;
        tcp::resolver resolver(io);
        boost::system::error_code error;
        const auto results = resolver.resolve(parts->host, std::to_string(parts->port),
                                              tcp::resolver::numeric_service, error);
        if (error || results.empty()) return named + ": its host does not resolve";
        // Every address the name has is kept and tested below, and a single special one refuses
        // the URL, because the connection may use any of them.
        for (const auto& entry : results) checked.endpoints.push_back(entry.endpoint());
    }
    const bool written_as_address = strict_address(parts->host).has_value();
    for (const tcp::endpoint& endpoint : checked.endpoints) {
        if (!is_special_address(endpoint.address())) continue;
        const bool named_literally =
            written_as_address &&
            std::find(m_literals.begin(), m_literals.end(), endpoint.address()) != m_literals.end();
        if (!named_literally) {
            return named + " is refused: its host is the non-public address " +
                   endpoint.address().to_string() + ", which the pattern does not name";
        }
    }
    return checked;
}

namespace {

// Runs one asynchronous operation on `io` to its end; the stream's expiry bounds it.
template <class Start>
beast::error_code run_one(asio::io_context& io, Start&& start) {
    beast::error_code result = asio::error::would_block;
    start([&result](beast::error_code error, auto&&...) { result = error; });
    // A run that finishes leaves the context stopped. Without restart() the next run() would
    // return at once and the result would still be would_block.
    io.restart();
    io.run();
    return result;
}

// What one attempt came to. status stays 0 until an answer's header has been read, and error stays
// empty for a complete answer, whatever its status.
struct Reply {
    int status = 0;
    std::string location;
    std::string content_disposition;
    std::string error;
    bool retry = false;  // nothing of the body was taken, and another attempt may succeed
};

std::string host_header(const HttpUrl& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + url.host + "]" : url.host;
    // Port 80 is the default for http, the only scheme check() lets through. An IPv6 host on
    // another port gives [::1]:8080.
    if (url.port != 80) host += ":" + std::to_string(url.port);
    return host;
}

template <class Body>
void set_head(http::request<Body>& message, const CheckedUrl& url, const OutgoingRequest& request) {
    message.method_string(request.method);
    message.target(url.parts.target);
    message.version(11);
    message.set(http::field::host, host_header(url.parts));
    message.set(http::field::user_agent, "pravel-server");
    // Each attempt opens its own connection, so the server need not keep this one open.
    message.set(http::field::connection, "close");
    if (!request.content_type.empty()) message.set(http::field::content_type, request.content_type);
    // Set last, so a header of the request replaces one of the same name from above.
    for (const auto& [name, value] : request.headers) message.set(name, value);
}

beast::error_code write_request(asio::io_context& io, beast::tcp_stream& stream,
                                const CheckedUrl& url, const OutgoingRequest& request) {
    if (request.body_file.empty()) {
        http::request<http::string_body> message;
        set_head(message, url, request);
        message.body() = request.body;
        if (request.method != "GET" || !request.body.empty()) message.prepare_payload();
        return run_one(io, [&](auto handler) { http::async_write(stream, message, handler); });
    }
    http::request<http::file_body> message;
    set_head(message, url, request);
    beast::error_code error;
    // Opened anew for each attempt, so a retry or a redirect sends the file from its beginning.
    // The message is a local, which is enough because run_one() returns only when the write has
    // ended.
    message.body().open(request.body_file.c_str(), beast::file_mode::scan, error);
    if (error) return error;
    message.prepare_payload();
    return run_one(io, [&](auto handler) { http::async_write(stream, message, handler); });
}

// Too many requests and server errors may pass, so 429 and 503 are tried again. 501 says the
// method is not supported, which waiting does not change.
bool may_retry(int status) { return status == 429 || (status >= 500 && status != 501); }

Reply read_body(asio::io_context& io, beast::tcp_stream& stream, beast::flat_buffer& buffer,
                http::response_parser<http::buffer_body>& parser, const BodySink& sink) {
    Reply reply;
    reply.status = parser.get().result_int();
    std::vector<char> chunk(64 * 1024);
    while (!parser.is_done()) {
        // The parser moves data and lowers size as it writes, so both are set again for each
        // round.
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        beast::error_code error =
            run_one(io, [&](auto handler) { http::async_read(stream, buffer, parser, handler); });
        // need_buffer only says that the chunk is full. size now holds the room left over: with
        // 60000 of 65536 left, 5536 bytes came.
        if (error == http::error::need_buffer) error = {};
        const std::size_t got = chunk.size() - parser.get().body().size;
        // Stored before the error is looked at, since bytes may have come in ahead of it.
        if (got > 0 && !sink(chunk.data(), got)) {
            reply.error = "its body could not be stored";
            return reply;
        }
        if (error == http::error::body_limit) {
            reply.error = "its answer is larger than the server takes";
            return reply;
        }
        if (error == beast::error::timeout) {
            reply.error = "its answer did not come in time";
            return reply;
        }
        if (error) {
            reply.error = "its answer was cut short (" + error.message() + ")";
            return reply;
        }
    }
    return reply;
}

Reply attempt(const CheckedUrl& url, const OutgoingRequest& request, const OutgoingLimits& limits,
              const BodySink& sink) {
    Reply reply;
    asio::io_context io;
    beast::tcp_stream stream(io);
    // A fixed point in time and not a duration: connecting, writing and reading share it, and so
    // do later attempts.
    stream.expires_at(limits.deadline);
    beast::error_code error =
        run_one(io, [&](auto handler) { stream.async_connect(url.endpoints, handler); });
    if (!error) error = write_request(io, stream, url, request);
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(limits.max_bytes);
    if (!error) {
        error = run_one(
            io, [&](auto handler) { http::async_read_header(stream, buffer, parser, handler); });
    }
    // Not worth a retry, as the deadline that all attempts share has passed.
    if (error == beast::error::timeout) {
        reply.error = "it did not answer in time";
        return reply;
    }
    // An announced Content-Length above the limit already fails with the header, before any of the
    // body is read.
    if (error == http::error::body_limit) {
        reply.error = "its answer is larger than the server takes";
        return reply;
    }
    if (error) {
        reply.error = "it could not be reached (" + error.message() + ")";
        reply.retry = true;
        return reply;
    }
    const auto& head = parser.get();
    reply.status = head.result_int();
    reply.location = std::string(head[http::field::location]);
    reply.content_disposition = std::string(head[http::field::content_disposition]);
    // The body of any other answer is left unread, so the sink has received nothing when a retry
    // or a redirect follows. Once a 2xx body has begun, retry stays false.
    if (reply.status / 100 != 2) {
        reply.retry = may_retry(reply.status);
        return reply;
    }
    Reply body = read_body(io, stream, buffer, parser, sink);
    reply.error = body.error;
    return reply;
}

// The redirect's target as an absolute URL: absolute already, or a path on the same origin.
std::string redirect_target(const CheckedUrl& from, const std::string& location) {
    if (location.rfind("/", 0) == 0 && location.rfind("//", 0) != 0) {
        return from.parts.scheme + "://" + host_header(from.parts) + location;
    }
    return location;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Another attempt at the same URL, after a wait that grows, while the deadline allows.
bool wait_before_retry(int done, const OutgoingLimits& limits) {
    // done counts the attempts made, from 1, so attempts is the total and not the number of
    // retries. The waits are 250, 500, 1000 ms and so on.
    if (done >= limits.attempts) return false;
    const auto wait = std::chrono::milliseconds(250) * (1 << (done - 1));
    // A wait that would reach the deadline is not begun, so the last reply is reported at once.
    if (Clock::now() + wait >= limits.deadline) return false;
    std::this_thread::sleep_for(wait);
    return true;
}

}  // namespace

OutgoingResult send_checked(const UrlPolicy& policy, const CheckedUrl& url,
                            const OutgoingRequest& request, const OutgoingLimits& limits,
                            const BodySink& sink) {
    OutgoingResult result;
    CheckedUrl current = url;
    for (int redirects = 0;; ++redirects) {
        result.final_url = current.url;
        Reply reply;
        // The count starts again for each URL of a redirect chain, but the deadline does not.
        for (int done = 1;; ++done) {
            reply = attempt(current, request, limits, sink);
            if (!reply.retry || !wait_before_retry(done, limits)) break;
        }
        result.status = reply.status;
        result.content_disposition = reply.content_disposition;
        // 307 and 308 keep the method and body, so any request may follow them. After 301, 302 or
        // 303 only a GET goes on; for another method the redirect becomes the error "it answered
        // 302".
        const bool follow = is_redirect(reply.status) && !reply.location.empty() &&
                            (request.method == "GET" || reply.status >= 307);
        if (!follow) {
            result.error = reply.error;
            if (result.error.empty() && reply.status / 100 != 2) {
                result.error = "it answered " + std::to_string(reply.status);
            }
            return result;
        }
        // With a limit of 2 the first two redirects are followed and the third ends here. A limit
        // of 0 follows none.
        if (redirects >= limits.redirects) {
            result.error = "it redirected more than " + std::to_string(limits.redirects) + " times";
            return result;
        }
        // The new URL must match the pattern and have its own host resolved and examined, just
        // like the first. When it is refused, final_url still names the URL that redirected.
        std::variant<CheckedUrl, std::string> next =
            policy.check(redirect_target(current, reply.location));
        if (std::holds_alternative<std::string>(next)) {
            result.error = "it redirected to a refused URL: " + std::get<std::string>(next);
            return result;
        }
        current = std::get<CheckedUrl>(std::move(next));
    }
}

}  // namespace pravel
