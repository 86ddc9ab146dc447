#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/option_engine.h"

namespace pravel {

// What pravel-server is started with.
struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 3000;          // 0: a free port, which the first line on standard error names
    int jobs = 0;             // offices; 0 until parsed: the number of cores, at most 4
    std::string sandbox_dir;  // --sandbox; empty: below a temporary folder
    int recycle = 200;        // documents per office before it is replaced
    std::uint64_t max_memory = std::uint64_t{1} << 29;  // bytes: an office past this is replaced
    int timeout_seconds = 120;                          // per document
    int queue = 64;                                     // requests that may wait for an office
    std::uint64_t max_upload = 100 * 1024 * 1024;       // bytes per request
    int read_timeout_seconds = 30;                      // for the whole body
    int header_timeout_seconds = 10;                    // for the whole request head
    int max_connections = 64;  // requests served at once; more wait for their turn
    int max_open = 2000;       // connections open at once; past it the cheapest are closed
    std::string token_file;    // --token-file; empty: no token
    bool no_auth = false;      // --no-auth: a non-loopback address without a token
    // --basic-auth-file: the "user:password" that HTTP basic authentication accepts; empty:
    // none. With a token file too, either credential is accepted.
    std::string basic_auth_file;
    bool no_confine = false;  // --no-confine: offices that see the whole file system
    // --webhook-allow, --download-allow: POSIX extended regular expressions that a webhook's URL, a
    // document's URL must match whole; empty: no webhooks, no downloads.
    std::string webhook_allow;
    std::string download_allow;
    int grace_seconds = 30;   // SIGTERM/SIGINT: how long requests in progress may take
};

enum class ServerAction { serve, print_help, print_version };

// Parses pravel-server's arguments with the command line's engine (cli/option_engine.h) over
// this program's table. Errors are PravelException (code 10) whose message names the option and
// the value; nothing is printed.
class ServerOptionParser {
  public:
    // argv is borrowed; it must outlive the parser.
    ServerOptionParser(int argc, char** argv);

    // Reads every argument once; stops at --help or --version. Checks, besides each value, that
    // a non-loopback address is given either a token or --no-auth.
    void parse();

    [[nodiscard]] const ServerOptions& options() const { return m_options; }
    [[nodiscard]] ServerAction action() const { return m_action; }

  private:
    // Takes the current argument and, when it takes a value from the next, moves past it.
    // Whether parsing stops there (--help, --version).
    [[nodiscard]] bool take_argument();

    ArgumentWalk m_walk;
    ServerOptions m_options;
    ServerAction m_action = ServerAction::serve;
};

// The usage screen of pravel-server: every route it answers and every option, one line each.
[[nodiscard]] std::string server_usage();

// Whether `host` is a loopback address (127.0.0.0/8, ::1, localhost).
[[nodiscard]] bool is_loopback_host(const std::string& host);

}  // namespace pravel
