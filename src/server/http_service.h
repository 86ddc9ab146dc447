#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "server/conversion_queue.h"
#include "server/document_converter.h"

namespace pravel {

// What the HTTP front needs to know besides the queue.
struct ServiceSettings {
    std::filesystem::path temp_root;  // request folders are made below it
    std::size_t max_upload = 0;       // bytes per request body
    int read_timeout_seconds = 30;    // per read of the headers; for the whole body
    int max_connections = 64;         // served at once; more wait to be accepted
    std::string token;                // empty: no Authorization needed
    std::string version;              // "1.0.0"
};

// The HTTP front: POST /convert, POST /forms/libreoffice/convert (Gotenberg 8's form and
// answers), GET /health, GET /metrics, GET /version, one JSON line per request on standard
// error. It knows requests and answers; documents go to the queue. The queue and the
// converter are borrowed and must outlive the service.
class HttpService {
  public:
    HttpService(ServiceSettings settings, ConversionQueue& queue, const DocumentConverter& offices);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds to host:port (0: a free port); the port bound, or -1 when it could not bind.
    [[nodiscard]] int bind(const std::string& host, int port);
    // Serves until stop(); returns once the requests in progress are answered.
    void run();
    // Stops accepting; run() returns after the requests in progress. Callable from any thread.
    void stop();

  private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pravel
