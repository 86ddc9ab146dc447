#include "server/server_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/option_values.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {

namespace {

[[noreturn]] void throw_option_error(const std::string& text) {
    throw PravelException(kServerTag + text, kExitCommandLine);
}

[[noreturn]] void throw_bad_value(const std::string& option, const std::string& value,
                                  const std::string& wanted) {
    throw_option_error("option " + option + ": argument value '" + value + "' is unexpected (use " +
                       wanted + ")");
}

// A whole base-10 number from `least` to `most`, nothing else around it.
long number_value(const std::string& option, const std::string& value, long least, long most) {
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || end == value.c_str() || *end != '\0' || errno == ERANGE ||
        number < least || number > most) {
        throw_bad_value(
            option, value,
            "a whole number from " + std::to_string(least) + " to " + std::to_string(most));
    }
    return number;
}

// A size as the command line's --max-memory takes it (cli/option_values.h), from 1 up.
std::uint64_t size_option_value(const std::string& option, const std::string& value) {
    const std::optional<std::uint64_t> size = size_value(value);
    if (!size || *size == 0) throw_bad_value(option, value, "a size from 1, e.g. 512M or 2G");
    return *size;
}

// HOST:PORT, the host of an IPv6 address in brackets ([::1]:3000).
void set_listen(ServerOptions& options, const std::string& option, const std::string& value) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) throw_bad_value(option, value, "HOST:PORT");
    std::string host = value.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') throw_bad_value(option, value, "HOST:PORT");
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        throw_bad_value(option, value, "[IPV6]:PORT for an IPv6 address");
    }
    options.host = host;
    options.port = static_cast<int>(number_value(option, value.substr(colon + 1), 0, 65535));
}

int default_jobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1U, 4U));
}

// How an option's value is read, and so which of a row's fields it sets.
enum class ServerValue {
    action,        // no value: --help, --version
    flag,          // no value: sets `flag`
    address,       // HOST:PORT into host and port
    whole_number,  // from `least` to `most` into `number`
    size,          // a size from 1 into `size`
    path,          // a nonempty path into `path`; `wanted` names what a bad one should be
};

// One option: how it is typed, what its value is and sets, and its line on the usage screen.
struct ServerOptionRow {
    std::string_view name;    // "--jobs"
    std::string_view letter;  // "-j", or empty
    std::string_view value;   // as the usage screen writes it ("N"); empty: takes none
    ServerValue kind = ServerValue::action;
    std::string_view help;
    int ServerOptions::*number = nullptr;
    long least = 0;
    long most = 0;
    std::uint64_t ServerOptions::*size = nullptr;
    std::string ServerOptions::*path = nullptr;
    std::string_view wanted;
    bool ServerOptions::*flag = nullptr;
    ServerAction action = ServerAction::serve;
};

constexpr ServerOptionRow option_row(std::string_view name, std::string_view letter,
                                     std::string_view value, ServerValue kind,
                                     std::string_view help) {
    ServerOptionRow row{};
    row.name = name;
    row.letter = letter;
    row.value = value;
    row.kind = kind;
    row.help = help;
    return row;
}

constexpr ServerOptionRow number_option(std::string_view name, std::string_view letter,
                                        std::string_view value, int ServerOptions::*field,
                                        long least, long most, std::string_view help) {
    ServerOptionRow row = option_row(name, letter, value, ServerValue::whole_number, help);
    row.number = field;
    row.least = least;
    row.most = most;
    return row;
}

constexpr ServerOptionRow size_option(std::string_view name, std::uint64_t ServerOptions::*field,
                                      std::string_view help) {
    ServerOptionRow row = option_row(name, "", "SIZE", ServerValue::size, help);
    row.size = field;
    return row;
}

constexpr ServerOptionRow path_option(std::string_view name, std::string_view value,
                                      std::string ServerOptions::*field, std::string_view wanted,
                                      std::string_view help) {
    ServerOptionRow row = option_row(name, "", value, ServerValue::path, help);
    row.path = field;
    row.wanted = wanted;
    return row;
}

constexpr ServerOptionRow flag_option(std::string_view name, bool ServerOptions::*field,
                                      std::string_view help) {
    ServerOptionRow row = option_row(name, "", "", ServerValue::flag, help);
    row.flag = field;
    return row;
}

constexpr ServerOptionRow action_option(std::string_view name, std::string_view letter,
                                        ServerAction action, std::string_view help) {
    ServerOptionRow row = option_row(name, letter, "", ServerValue::action, help);
    row.action = action;
    return row;
}

constexpr long kIntMost = std::numeric_limits<int>::max();

// Every option, in the order of the usage screen, with its default in its line.
constexpr ServerOptionRow kServerOptions[] = {
    option_row("--listen", "", "HOST:PORT", ServerValue::address,
               "address to listen on (port 0: a free one, named on the first line of standard "
               "error); default 127.0.0.1:3000"),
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
    number_option("--grace", "", "SECONDS", &ServerOptions::grace_seconds, 0, 86400,
                  "on SIGTERM/SIGINT, time to finish requests; default 30"),
    action_option("--help", "-h", ServerAction::print_help, "this screen"),
    action_option("--version", "", ServerAction::print_version, "the version"),
};

const ServerOptionRow* find_server_option(const std::string& option) {
    for (const ServerOptionRow& row : kServerOptions) {
        if (option == row.name || (!row.letter.empty() && option == row.letter)) return &row;
    }
    return nullptr;
}

// Sets the field of `row` from `value`, `option` as it was typed.
void set_value(ServerOptions& options, const ServerOptionRow& row, const std::string& option,
               const std::string& value) {
    switch (row.kind) {
        case ServerValue::address:
            set_listen(options, option, value);
            break;
        case ServerValue::whole_number:
            options.*row.number =
                static_cast<int>(number_value(option, value, row.least, row.most));
            break;
        case ServerValue::size:
            options.*row.size = size_option_value(option, value);
            break;
        case ServerValue::path:
            options.*row.path = value;
            if (value.empty()) throw_bad_value(option, value, std::string(row.wanted));
            break;
        case ServerValue::flag:
        case ServerValue::action:
            break;
    }
}

}  // namespace

ServerOptionParser::ServerOptionParser(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

void ServerOptionParser::parse() {
    for (int index = 1; index < m_argc; ++index) {
        if (take_argument(index)) return;
    }
    if (m_options.jobs == 0) m_options.jobs = default_jobs();
    if (!m_options.token_file.empty() && m_options.no_auth) {
        throw_option_error("--token-file and --no-auth exclude each other");
    }
    if (!m_options.basic_auth_file.empty() && m_options.no_auth) {
        throw_option_error("--basic-auth-file and --no-auth exclude each other");
    }
    const bool credentials = !m_options.token_file.empty() || !m_options.basic_auth_file.empty();
    if (!is_loopback_host(m_options.host) && !credentials && !m_options.no_auth) {
        throw_option_error("listening on " + m_options.host +
                           ", which is not a loopback address, needs --token-file (or --no-auth "
                           "to serve without a token)");
    }
}

bool ServerOptionParser::take_argument(int& index) {
    std::string option = m_argv[index];
    std::optional<std::string> attached;
    if (option.rfind("--", 0) == 0) {
        const std::size_t equals = option.find('=');
        if (equals != std::string::npos) {
            attached = option.substr(equals + 1);
            option.resize(equals);
        }
    }
    const ServerOptionRow* row = find_server_option(option);
    if (row == nullptr) throw_option_error("unknown option " + option + " (see --help)");
    if (row->value.empty()) {
        if (attached) throw_option_error("option " + option + " takes no value");
        if (row->kind == ServerValue::flag) m_options.*row->flag = true;
        if (row->kind != ServerValue::action) return false;
        m_action = row->action;
        return true;
    }
    if (!attached) {
        if (index + 1 >= m_argc) {
            throw_option_error("not enough arguments to evaluate option " + option);
        }
        attached = m_argv[++index];
    }
    set_value(m_options, *row, option, *attached);
    return false;
}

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
    {"GET /version", "the name and version as JSON"},
    {"GET /metrics", "counters and gauges in Prometheus' text format"},
    {"GET /ping", "an empty answer, as Gotenberg 6's probe"},
};

// The screen's lines, the names padded to one column.
std::string usage_lines(const std::vector<std::pair<std::string, std::string_view>>& lines) {
    std::size_t width = 0;
    for (const auto& [name, help] : lines) width = std::max(width, name.size());
    std::string text;
    for (const auto& [name, help] : lines) {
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
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const ServerOptionRow& row : kServerOptions) {
        std::string name = row.letter.empty() ? "" : std::string(row.letter) + ", ";
        name += row.name;
        if (!row.value.empty()) name += " " + std::string(row.value);
        lines.emplace_back(name, row.help);
    }
    return usage_lines(lines);
}

}  // namespace

std::string server_usage() {
    return "Usage: pravel-server [options]\n"
           "Converts office documents sent by HTTP into PDF/A or PDF.\n"
           "\n"
           "Routes:\n" +
           route_lines() + "\nOptions (a value may also follow the name after =):\n" +
           option_lines();
}

}  // namespace pravel
