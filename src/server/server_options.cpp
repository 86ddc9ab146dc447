/*
 * Turns the server's command line into ServerOptions and writes its usage screen, both from one
 * table, kServerOptions. For each argument parse calls take_argument, which finds the row and has
 * the walk store the value through the row's pointer to a member. Checks that involve several
 * options, and the default for jobs, wait until the last argument is read, so the order of options
 * does not matter to them. Adding a row therefore makes an option both accepted and listed.
 */
#include "server/server_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/option_engine.h"
#include "server/outgoing_request.h"
#include "trace/trace.h"

namespace pravel {

namespace {

constexpr OptionSpeech kSpeech{kServerTag, ValueWording::ranged};

// HOST:PORT, the host of an IPv6 address in brackets ([::1]:3000).
void read_listen(ServerOptions& options, const OptionTarget<ServerOptions>& /*target*/,
                 const ArgumentWalk& walk, const std::string& option, const std::string& value) {
    // The last colon is the one before the port, since an IPv6 host has colons of its own:
    // '[::1]:3000' splits into '[::1]' and '3000'. An empty host, as in ':3000', is refused.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) walk.refuse_value(option, value, "HOST:PORT");
    std::string host = value.substr(0, colon);
    if (host.front() == '[') {
        // At least three characters, so '[]' is refused. The brackets are then taken off, and
        // options.host holds '::1', the form that inet_pton reads in is_loopback_host.
        if (host.size() < 3 || host.back() != ']') walk.refuse_value(option, value, "HOST:PORT");
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // Without brackets '::1:3000' would be ambiguous, as its last group could be the port or
        // part of the address.
        walk.refuse_value(option, value, "[IPV6]:PORT for an IPv6 address");
    }
    // A target made up on the spot lets the port go through the same number parsing and range
    // check as the table's options. Port 0 is within the range and asks for a free port.
    OptionTarget<ServerOptions> port;
    port.kind = OptionValue::count;
    port.count = &ServerOptions::port;
    port.least = 0;
    port.most = 65535;
    walk.set(options, port, option, value.substr(colon + 1));
    // Set after the port, so a refused port leaves the host as it was.
    options.host = host;
}

int default_jobs() {
    // hardware_concurrency may return 0 when the number is not known; the clamp makes that 1. With
    // 2 cores the result is 2, with 16 it is 4.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1U, 4U));
}

// One option: how it is typed, what its value is and sets (read by the command line's engine,
// cli/option_engine.h), and its line on the usage screen.
struct ServerOptionRow {
    std::string_view name;    // "--jobs"
    std::string_view letter;  // "-j", or empty
    // Decides more than the screen's text: take_argument reads or asks for a value exactly when
    // this is not empty.
    std::string_view value;   // as the usage screen writes it ("N"); empty: takes none
    std::string_view help;
    OptionTarget<ServerOptions> target = {};
    // Used only when target.kind is none; for the other rows it keeps its default and is not
    // looked at.
    ServerAction action = ServerAction::serve;  // a row without a value or a flag: its action
    OptionMatch match = OptionMatch::whole;
};

// The common base of the builders below. Each then sets the member pointer that belongs to its
// kind, and the two must agree, because the kind tells how the target is to be read.
constexpr ServerOptionRow option_row(std::string_view name, std::string_view letter,
                                     std::string_view value, OptionValue kind,
                                     std::string_view help) {
    ServerOptionRow row{name, letter, value, help};
    row.target.kind = kind;
    return row;
}

// The limits are long but the field is an int, so `most` has to fit an int; kIntMost serves a row
// with no tighter limit.
constexpr ServerOptionRow number_option(std::string_view name, std::string_view letter,
                                        std::string_view value, int ServerOptions::*field,
                                        long least, long most, std::string_view help) {
    ServerOptionRow row = option_row(name, letter, value, OptionValue::count, help);
    row.target.count = field;
    row.target.least = least;
    row.target.most = most;
    return row;
}

constexpr ServerOptionRow size_option(std::string_view name, std::uint64_t ServerOptions::*field,
                                      std::string_view help) {
    ServerOptionRow row = option_row(name, "", "SIZE", OptionValue::size, help);
    row.target.size = field;
    return row;
}

// A nonempty path; `wanted` names what a refused one should be.
constexpr ServerOptionRow path_option(std::string_view name, std::string_view value,
                                      std::string ServerOptions::*field, std::string_view wanted,
                                      std::string_view help) {
    ServerOptionRow row = option_row(name, "", value, OptionValue::file, help);
    row.target.text = field;
    row.target.wanted = wanted;
    return row;
}

// A URL pattern: a nonempty POSIX extended regular expression, into the row's text field.
void read_pattern(ServerOptions& options, const OptionTarget<ServerOptions>& target,
                  const ArgumentWalk& walk, const std::string& option, const std::string& value) {
    // Compiled here only to refuse a bad expression at startup; what is stored is the text. An
    // empty one is refused because an empty field already means that the feature is off.
    if (value.empty() || !UrlPattern::compiled(value)) {
        walk.refuse_value(option, value, "a regular expression");
    }
    options.*target.text = value;
}

constexpr ServerOptionRow pattern_option(std::string_view name, std::string ServerOptions::*field,
                                         std::string_view help) {
    ServerOptionRow row = option_row(name, "", "REGEX", OptionValue::own, help);
    row.target.text = field;
    row.target.own = read_pattern;
    return row;
}

constexpr ServerOptionRow flag_option(std::string_view name, bool ServerOptions::*field,
                                      std::string_view help) {
    ServerOptionRow row = option_row(name, "", "", OptionValue::flag, help);
    row.target.flag = field;
    return row;
}

// Takes no field, unlike its neighbours: read_listen fills two of them, host and port, from one
// value.
constexpr ServerOptionRow address_option(std::string_view name, std::string_view value,
                                         std::string_view help) {
    ServerOptionRow row = option_row(name, "", value, OptionValue::own, help);
    row.target.own = read_listen;
    return row;
}

// The kind none sets this row apart from a flag. Neither takes a value, but a flag stores
// something and parsing goes on, while an action ends it.
constexpr ServerOptionRow action_option(std::string_view name, std::string_view letter,
                                        ServerAction action, std::string_view help) {
    ServerOptionRow row = option_row(name, letter, "", OptionValue::none, help);
    row.action = action;
    return row;
}

constexpr long kIntMost = std::numeric_limits<int>::max();

// Every option, in the order of the usage screen, with its default in its line.
constexpr ServerOptionRow kServerOptions[] = {
    address_option("--listen", "HOST:PORT",
                   "address to listen on (port 0: a free one, named on the first line of "
                   "standard error); default 127.0.0.1:3000"),
    number_option("--jobs", "-j", "N", &ServerOptions::jobs, 1, 256,
                  "offices converting at once; default: cores, at most 4"),
    path_option("--sandbox", "DIR", &ServerOptions::sandbox_dir, "a folder",
                "folder for the offices' profiles; default: a temporary one"),
    number_option("--recycle", "", "N", &ServerOptions::recycle, 1, kIntMost,
                  "documents per office before it is replaced; default 200"),
    size_option("--max-memory", &ServerOptions::max_memory,
                "an office using more after a document is replaced, e.g. 2G; default 512M"),
    number_option("--timeout", "", "SECONDS", &ServerOptions::timeout_seconds, 1, 86400,
                  "time limit per document; default 120"),
    number_option("--queue", "", "N", &ServerOptions::queue, 0, 100000,
                  "requests that may wait for an office; default 64"),
    size_option("--max-upload", &ServerOptions::max_upload,
                "largest request body, e.g. 100M; default 100M"),
    number_option("--header-timeout", "", "SECONDS", &ServerOptions::header_timeout_seconds, 1,
                  3600, "time for a request's whole head; default 10"),
    number_option("--read-timeout", "", "SECONDS", &ServerOptions::read_timeout_seconds, 1, 3600,
                  "time for a request's whole body; default 30"),
    number_option("--max-connections", "", "N", &ServerOptions::max_connections, 1, 10000,
                  "requests served at once; default 64"),
    number_option("--max-open", "", "N", &ServerOptions::max_open, 1, 1000000,
                  "connections open at once; default 2000"),
    path_option("--token-file", "FILE", &ServerOptions::token_file, "a file",
                "require \"Authorization: Bearer\" with the token in FILE; default: none"),
    path_option("--basic-auth-file", "FILE", &ServerOptions::basic_auth_file, "a file",
                "also accept HTTP basic authentication with the user:password line of FILE "
                "(readable by its owner only); default: none"),
    flag_option("--no-auth", &ServerOptions::no_auth,
                "allow a non-loopback address without a token"),
    flag_option("--no-confine", &ServerOptions::no_confine,
                "offices that read the whole file system (and follow a document's links to local "
                "files), not confined by bwrap"),
    pattern_option("--webhook-allow", &ServerOptions::webhook_allow,
                   "deliver results to webhooks whose URL REGEX matches whole; default: none"),
    pattern_option("--download-allow", &ServerOptions::download_allow,
                   "fetch documents (downloadFrom) from URLs REGEX matches whole; default: none"),
    number_option("--grace", "", "SECONDS", &ServerOptions::grace_seconds, 0, 86400,
                  "on SIGTERM/SIGINT, time to finish requests; default 30"),
    action_option("--help", "-h", ServerAction::print_help, "this screen"),
    action_option("--version", "", ServerAction::print_version, "the version"),
};

}  // namespace

ServerOptionParser::ServerOptionParser(int argc, char** argv) : m_walk(argc, argv, kSpeech) {}

void ServerOptionParser::parse() {
    for (; !m_walk.at_end(); m_walk.advance()) {
        if (take_argument()) return;
    }
    // 0 can only mean that --jobs was not given, since its row accepts 1 to 256.
    if (m_options.jobs == 0) m_options.jobs = default_jobs();
    if (!m_options.token_file.empty() && m_options.no_auth) {
        m_walk.refuse("--token-file and --no-auth exclude each other");
    }
    if (!m_options.basic_auth_file.empty() && m_options.no_auth) {
        m_walk.refuse("--basic-auth-file and --no-auth exclude each other");
    }
    const bool credentials = !m_options.token_file.empty() || !m_options.basic_auth_file.empty();
    if (!is_loopback_host(m_options.host) && !credentials && !m_options.no_auth) {
        m_walk.refuse("listening on " + m_options.host +
                      ", which is not a loopback address, needs --token-file (or --no-auth to "
                      "serve without a token)");
    }
}

bool ServerOptionParser::take_argument() {
    std::string option = m_walk.current();
    // Stays empty when there is no equals sign, which keeps '--jobs 4' apart from '--jobs=4'. In
    // the second form the option becomes '--jobs' and this holds '4'.
    std::optional<std::string> attached;
    if (auto split = split_at_equals(option)) {
        option = std::move(split->first);
        attached = std::move(split->second);
    }
    const ServerOptionRow* row = find_row(kServerOptions, option, &ServerOptionRow::letter);
    // The row is dereferenced right after this, so the code relies on refuse throwing and not
    // returning.
    if (row == nullptr) m_walk.refuse("unknown option " + option + " (see --help)");
    if (row->value.empty()) {
        // '--no-auth=1' ends here: a flag is switched on by its name alone.
        if (attached) m_walk.refuse("option " + option + " takes no value");
        // A flag goes through the same set call as a value, with an empty text; only an action row
        // gets past this block.
        if (row->target.kind != OptionValue::none) {
            m_walk.set(m_options, row->target, option, "");
            return false;
        }
        m_action = row->action;
        return true;
    }
    // next_value moves the walk on to the value, so the advance in parse then steps past both. An
    // attached value leaves the walk where it is.
    const std::string value = attached ? *attached : m_walk.next_value(option);
    m_walk.set(m_options, row->target, option, value);
    return false;
}

// Judges the text alone and looks up no name: apart from 'localhost' in lower case, a host name
// counts as not loopback even if it resolves to 127.0.0.1. An IPv6 address is expected without
// brackets, as read_listen stores it.
bool is_loopback_host(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
    }
    return false;
}

namespace {

// One line of the screen: what is typed, then what it does.
struct UsageEntry {
    std::string_view name;
    std::string_view help;
};

// Every route the service answers, as http_service.cpp sets them up.
constexpr UsageEntry kRoutes[] = {
    {"POST /convert", "documents as multipart/form-data (files) into a PDF, or a ZIP of PDFs"},
    {"POST /forms/libreoffice/convert", "the same as Gotenberg 8's route of that name"},
    {"POST /convert/office", "the same as Gotenberg 6's route of that name"},
    {"POST /forms/pdfengines/...",
     "Gotenberg 8's PDF routes on uploaded PDFs (merge, convert, ...)"},
    {"POST /merge", "uploaded PDFs merged into one, as Gotenberg 6's route of that name"},
    {"GET /health", "the offices' readiness as JSON: 200 while one is started, else 503"},
    {"GET /version", "the name and version as JSON (as plain text for Gotenberg's clients)"},
    {"GET /metrics", "counters and gauges in Prometheus' text format"},
    {"GET /ping", "an empty answer, as Gotenberg 6's probe"},
};

// The screen's lines, the names padded to one column.
std::string usage_lines(const std::vector<std::pair<std::string, std::string_view>>& lines) {
    std::size_t width = 0;
    // The width has to be known before the first line is written, hence two passes over the lines.
    for (const auto& [name, help] : lines) width = std::max(width, name.size());
    std::string text;
    for (const auto& [name, help] : lines) {
        // The longest name gets two spaces after it and shorter ones more: at a width of 10, a
        // name of 6 gets 6. The subtraction cannot wrap below zero, since width is at least each
        // name's size.
        text += "  " + name + std::string(width - name.size() + 2, ' ') + std::string(help) + "\n";
    }
    return text;
}

std::string route_lines() {
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const UsageEntry& route : kRoutes) lines.emplace_back(route.name, route.help);
    return usage_lines(lines);
}

std::string option_lines() {
    // The names are owned strings because they are put together here, while the help texts can
    // stay views into the constant table.
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const ServerOptionRow& row : kServerOptions) {
        // A row with a letter reads '-j, --jobs N', one without '--queue N', and a flag just
        // '--no-auth'.
        std::string name = row.letter.empty() ? "" : std::string(row.letter) + ", ";
        name += row.name;
        if (!row.value.empty()) name += " " + std::string(row.value);
        lines.emplace_back(name, row.help);
    }
    return usage_lines(lines);
}

}  // namespace

// Routes and options are padded separately, so each block has a column width of its own.
std::string server_usage() {
    return "Usage: pravel-server [options]\n"
           "Converts office documents sent by HTTP into PDF/A or PDF.\n"
           "\n"
           "Routes:\n" +
           route_lines() + "\nOptions (a value may also follow the name after =):\n" +
           option_lines();
}

}  // namespace pravel
