#include "server/server_run.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/temp_files.h"
#include "common/token_file.h"
#include "server/connection_limits.h"
#include "server/conversion_queue.h"
#include "server/http_service.h"
#include "server/service_log.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Whether serving has ended, for the thread that enforces --grace.
struct Drain {
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;
};

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

TempDirectory make_root_folder(const fs::path& base) {
    const std::string prefix = "pravel-server-";
    const std::size_t removed = remove_directories_of_ended_owners(base, prefix);
    if (removed > 0) {
        write_log_line(
            kServerTag + std::string("removed ") + std::to_string(removed) +
            (removed == 1 ? " folder of a server that ended" : " folders of servers that ended"));
    }
    return TempDirectory(base, prefix, RemovalTrace::quiet, OwnerLock::held);
}

// What the HTTP front is given, and the folder of the requests made below `root`.
// The credentials a request may bring, read before anything is made, so that a bad file ends
// the start at once.
struct Credentials {
    std::string token;  // empty: no bearer token
    std::string basic;  // "user:password"; empty: no basic authentication
};

Credentials read_credentials(const ServerOptions& options) {
    Credentials credentials;
    if (!options.token_file.empty()) {
        credentials.token = read_token_file(options.token_file, kServerTag);
    }
    if (!options.basic_auth_file.empty()) {
        credentials.basic = read_credentials_file(options.basic_auth_file, kServerTag);
    }
    return credentials;
}

ServiceSettings service_settings(const ServerOptions& options, const fs::path& root,
                                 const Credentials& credentials, const std::string& version) {
    ServiceSettings settings;
    settings.temp_root = root / "requests";
    settings.max_upload = options.max_upload;
    settings.read_timeout_seconds = options.read_timeout_seconds;
    settings.header_timeout_seconds = options.header_timeout_seconds;
    settings.max_connections = options.max_connections;
    settings.max_open = options.max_open;
    settings.token = credentials.token;
    settings.basic_credentials = credentials.basic;
    settings.version = version;
    settings.webhooks = UrlPolicy(options.webhook_allow);
    settings.downloads = UrlPolicy(options.download_allow);
    // Each open connection is a descriptor; the offices, the queue and the files of the
    // requests in progress need some more.
    (void)raise_open_file_limit(static_cast<std::uint64_t>(options.max_open) + 256 +
                                16 * static_cast<std::uint64_t>(options.max_connections));
    fs::create_directory(settings.temp_root);
    fs::permissions(settings.temp_root, fs::perms::owner_all);
    return settings;
}

// Binds the address and names the port taken on standard error.
void listen_on(HttpService& service, const ServerOptions& options) {
    const int port = service.bind(options.host, options.port);
    if (port < 0) {
        throw PravelException(std::string(kServerTag) + "cannot listen on " + options.host + ":" +
                                  std::to_string(options.port),
                              kExitOther);
    }
    const std::string shown_host =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    write_log_line(kServerTag + std::string("listening on http://") + shown_host + ":" +
                   std::to_string(port));
}

// Takes the stop signals; after the first, stops accepting and gives the requests in progress
// --grace seconds. Past that, the temporary folders go and the process ends with 0 at once: the
// answers still owed cannot be given any more.
void take_stop_signals(Drain& drain, HttpService& service, const ServerOptions& options,
                       DocumentConverter& offices, const fs::path& root_path) {
    const sigset_t wanted = stop_signals();
    int signal = 0;
    while (::sigwait(&wanted, &signal) != 0) {
    }
    {
        const std::lock_guard<std::mutex> lock(drain.mutex);
        if (drain.ended) return;
    }
    write_log_line(kServerTag + std::string("stopping: finishing the requests in progress"));
    service.stop();
    std::unique_lock<std::mutex> lock(drain.mutex);
    if (!drain.ended_signal.wait_for(lock, std::chrono::seconds(options.grace_seconds),
                                     [&drain] { return drain.ended; })) {
        write_log_line(kServerTag + std::string("requests still in progress after ") +
                       std::to_string(options.grace_seconds) + " s: ending");
        // An office that was dying as the kill came may still write its profile while the
        // folder goes, so that the removal fails on it: another round ends what is left (it is
        // this process's by then) and removes what it wrote.
        std::error_code ignored;
        for (int round = 0; round < 3 && fs::exists(root_path, ignored); ++round) {
            offices.abandon();
            fs::remove_all(root_path, ignored);
        }
        std::_Exit(kExitSuccess);
    }
}

int serve(const ServerOptions& options, const std::string& version,
          const ConverterFactory& make_converter) {
    const Credentials credentials = read_credentials(options);
    // Every request folder, and the offices' profiles unless --sandbox, live below it. It holds a
    // lock as long as this server lives, by which a later server removes it should this one be
    // killed; this one removes those of servers that were.
    const TempDirectory root = make_root_folder(system_temporary_directory());
    const std::unique_ptr<DocumentConverter> converter = make_converter(options, root.path());
    ConversionQueue queue(*converter, options.jobs, static_cast<std::size_t>(options.queue));
    HttpService service(service_settings(options, root.path(), credentials, version), queue,
                        *converter);
    listen_on(service, options);

    Drain drain;
    std::thread signals([&drain, &service, &options, &converter, root_path = root.path()] {
        take_stop_signals(drain, service, options, *converter, root_path);
    });
    service.run();
    {
        const std::lock_guard<std::mutex> lock(drain.mutex);
        drain.ended = true;
    }
    drain.ended_signal.notify_all();
    // The signal thread, if it is still waiting, is woken with a signal that it then ignores.
    ::pthread_kill(signals.native_handle(), SIGHUP);
    signals.join();
    return kExitSuccess;
}

}  // namespace

int run_server(int argc, char** argv, const std::string& banner, const std::string& version,
               const ConverterFactory& make_converter) {
    // Before any thread exists, so that every thread inherits the mask and the signals reach
    // only the thread that waits for them.
    const sigset_t signals = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ServerOptionParser parser(argc, argv);
    try {
        parser.parse();
    } catch (const PravelException& e) {
        write_log_line(e.message);
        return e.exit_code;
    }
    switch (parser.action()) {
        case ServerAction::print_help:
            std::cout << banner << "\n" << server_usage();
            return kExitSuccess;
        case ServerAction::print_version:
            std::cout << banner << std::endl;
            return kExitSuccess;
        case ServerAction::serve:
            break;
    }
    try {
        return serve(parser.options(), version, make_converter);
    } catch (const PravelException& e) {
        write_log_line(e.message);
        return e.exit_code;
    } catch (const std::exception& e) {
        write_log_line(kServerTag + std::string(e.what()));
        return kExitOther;
    }
}

}  // namespace pravel
