#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "server/document_converter.h"
#include "server/server_options.h"

namespace pravel {

// Makes the converter behind the queue, given the options and the server's temporary root (below
// which offices may keep their profiles unless --sandbox says otherwise).
using ConverterFactory = std::function<std::unique_ptr<DocumentConverter>(
    const ServerOptions&, const std::filesystem::path& temp_root)>;

// The whole of pravel-server: parses the arguments, serves until SIGTERM or SIGINT, then lets
// the requests in progress finish within --grace, removes every temporary folder and returns 0.
// Option errors print the message and return 10. Call it first in main, before any thread
// exists: it blocks SIGINT, SIGTERM and SIGHUP for every thread and takes them on its own.
[[nodiscard]] int run_server(int argc, char** argv, const std::string& banner,
                             const std::string& version, const ConverterFactory& make_converter);

}  // namespace pravel
