#pragma once

#include <memory>
#include <string>

#include "server/conversion_queue.h"
#include "server/document_converter.h"
#include "server/service_routes.h"

namespace pravel {

// The HTTP front: the routes of ServiceRoutes served over HTTP/1.1 by one io thread, each
// connection a small state machine (server/http_connection.h) within the bounds of
// FrontLimits; conversions run on the queue's threads. One JSON line per request on standard
// error. The queue and the converter are borrowed and must outlive the service.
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
