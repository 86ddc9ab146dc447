#include "server/server_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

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

}  // namespace

ServerOptionParser::ServerOptionParser(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

void ServerOptionParser::parse() {
    constexpr long kIntMost = std::numeric_limits<int>::max();
    for (int index = 1; index < m_argc; ++index) {
        std::string option = m_argv[index];
        std::string value;
        bool attached = false;
        if (option.rfind("--", 0) == 0) {
            const std::size_t equals = option.find('=');
            if (equals != std::string::npos) {
                value = option.substr(equals + 1);
                option.resize(equals);
                attached = true;
            }
        }
        const auto take_value = [&]() -> const std::string& {
            if (!attached) {
                if (index + 1 >= m_argc) {
                    throw_option_error("not enough arguments to evaluate option " + option);
                }
                value = m_argv[++index];
            }
            return value;
        };
        const auto no_value = [&] {
            if (attached) throw_option_error("option " + option + " takes no value");
        };

        if (option == "--help" || option == "-h") {
            no_value();
            m_action = ServerAction::print_help;
            return;
        }
        if (option == "--version") {
            no_value();
            m_action = ServerAction::print_version;
            return;
        }
        if (option == "--listen") {
            set_listen(m_options, option, take_value());
        } else if (option == "--jobs" || option == "-j") {
            m_options.jobs = static_cast<int>(number_value(option, take_value(), 1, 256));
        } else if (option == "--sandbox") {
            m_options.sandbox_dir = take_value();
            if (m_options.sandbox_dir.empty()) throw_bad_value(option, value, "a folder");
        } else if (option == "--recycle") {
            m_options.recycle = static_cast<int>(number_value(option, take_value(), 1, kIntMost));
        } else if (option == "--max-memory") {
            m_options.max_memory = size_option_value(option, take_value());
        } else if (option == "--timeout") {
            m_options.timeout_seconds =
                static_cast<int>(number_value(option, take_value(), 1, 86400));
        } else if (option == "--queue") {
            m_options.queue = static_cast<int>(number_value(option, take_value(), 0, 100000));
        } else if (option == "--max-upload") {
            m_options.max_upload = size_option_value(option, take_value());
        } else if (option == "--read-timeout") {
            m_options.read_timeout_seconds =
                static_cast<int>(number_value(option, take_value(), 1, 3600));
        } else if (option == "--header-timeout") {
            m_options.header_timeout_seconds =
                static_cast<int>(number_value(option, take_value(), 1, 3600));
        } else if (option == "--max-open") {
            m_options.max_open = static_cast<int>(number_value(option, take_value(), 1, 1000000));
        } else if (option == "--max-connections") {
            m_options.max_connections =
                static_cast<int>(number_value(option, take_value(), 1, 10000));
        } else if (option == "--token-file") {
            m_options.token_file = take_value();
            if (m_options.token_file.empty()) throw_bad_value(option, value, "a file");
        } else if (option == "--no-auth") {
            no_value();
            m_options.no_auth = true;
        } else if (option == "--no-confine") {
            no_value();
            m_options.no_confine = true;
        } else if (option == "--grace") {
            m_options.grace_seconds =
                static_cast<int>(number_value(option, take_value(), 0, 86400));
        } else {
            throw_option_error("unknown option " + option + " (see --help)");
        }
    }

    if (m_options.jobs == 0) m_options.jobs = default_jobs();
    if (!m_options.token_file.empty() && m_options.no_auth) {
        throw_option_error("--token-file and --no-auth exclude each other");
    }
    if (!is_loopback_host(m_options.host) && m_options.token_file.empty() && !m_options.no_auth) {
        throw_option_error("listening on " + m_options.host +
                           ", which is not a loopback address, needs --token-file (or --no-auth "
                           "to serve without a token)");
    }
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
    const char* name;
    const char* help;
};

// Every route the service answers, as http_service.cpp sets them up.
constexpr UsageEntry kRoutes[] = {
    {"POST /convert", "documents as multipart/form-data (files) into a PDF, or a ZIP of PDFs"},
    {"POST /forms/libreoffice/convert", "the same as Gotenberg 8's route of that name"},
    {"GET /health", "the offices' readiness as JSON: 200 while one is started, else 503"},
    {"GET /version", "the name and version as JSON"},
    {"GET /metrics", "counters and gauges in Prometheus' text format"},
};

// Every option the parser above takes, one line each, with its default.
constexpr UsageEntry kOptions[] = {
    {"--listen HOST:PORT",
     "address to listen on (port 0: a free one, named on the first line of standard error); "
     "default 127.0.0.1:3000"},
    {"-j, --jobs N", "offices converting at once; default: cores, at most 4"},
    {"--sandbox DIR", "folder for the offices' profiles; default: a temporary one"},
    {"--recycle N", "documents per office before it is replaced; default 200"},
    {"--max-memory SIZE", "an office using more after a document is replaced, e.g. 2G; default 512M"},
    {"--timeout SECONDS", "time limit per document; default 120"},
    {"--queue N", "requests that may wait for an office; default 64"},
    {"--max-upload SIZE", "largest request body, e.g. 100M; default 100M"},
    {"--header-timeout SECONDS", "time for a request's whole head; default 10"},
    {"--read-timeout SECONDS", "time for a request's whole body; default 30"},
    {"--max-connections N", "requests served at once; default 64"},
    {"--max-open N", "connections open at once; default 2000"},
    {"--token-file FILE",
     "require \"Authorization: Bearer\" with the token in FILE; default: none"},
    {"--no-auth", "allow a non-loopback address without a token"},
    {"--no-confine",
     "offices that read the whole file system (and follow a document's links to local files), "
     "not confined by bwrap"},
    {"--grace SECONDS", "on SIGTERM/SIGINT, time to finish requests; default 30"},
    {"-h, --help", "this screen"},
    {"--version", "the version"},
};

template <std::size_t N>
std::string usage_lines(const UsageEntry (&entries)[N]) {
    std::size_t width = 0;
    for (const UsageEntry& entry : entries) width = std::max(width, std::strlen(entry.name));
    std::string text;
    for (const UsageEntry& entry : entries) {
        const std::string name = entry.name;
        text += "  " + name + std::string(width - name.size() + 2, ' ') + entry.help + "\n";
    }
    return text;
}

}  // namespace

std::string server_usage() {
    return "Usage: pravel-server [options]\n"
           "Converts office documents sent by HTTP into PDF/A or PDF.\n"
           "\n"
           "Routes:\n" +
           usage_lines(kRoutes) + "\nOptions (a value may also follow the name after =):\n" +
           usage_lines(kOptions);
}

}  // namespace pravel
