/*
 * Accepts TCP connections on one io context and hands each socket to an HttpConnection, which
 * shares the routes, table, turns and limits through one FrontContext. A successful bind comes
 * first, then run, which blocks its thread and executes the handlers there. A stop is posted to
 * that same context: it ends accepting and closes the waiting connections, and run returns once
 * the remaining ones have finished.
 */
#include "server/http_service.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <utility>

#include "server/connection_limits.h"
#include "server/http_connection.h"
#include "server/service_log.h"
#include "trace/trace.h"

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace pravel {

namespace {

// Fields not set here, such as the rate window and the linger bounds, keep the values FrontLimits
// gives them.
FrontLimits limits_of(const ServiceSettings& settings) {
    FrontLimits limits;
    limits.header_timeout = std::chrono::seconds(settings.header_timeout_seconds);
    limits.body_timeout = std::chrono::seconds(settings.read_timeout_seconds);
    limits.max_open = static_cast<std::size_t>(settings.max_open);
    limits.max_in_service = static_cast<std::size_t>(settings.max_connections);
    return limits;
}

}  // namespace

class HttpService::Impl {
  public:
    // The settings are moved into m_routes, so the later members read them back through
    // m_routes.settings(); this relies on m_routes being declared first.
    Impl(ServiceSettings settings, ConversionQueue& queue, const DocumentConverter& offices)
        : m_routes(std::move(settings), queue, offices),
          m_table(static_cast<std::size_t>(m_routes.settings().max_open)),
          m_turns(static_cast<std::size_t>(m_routes.settings().max_connections)),
          m_front{m_io, m_routes, m_table, m_turns, limits_of(m_routes.settings())},
          m_acceptor(m_io),
          m_retry(m_io) {}

    // Tries the resolved endpoints in order until one listens. Returns the port really bound, so
    // port 0 yields the one the system chose, or -1 when none works.
    int bind(const std::string& host, int port) {
        error_code error;
        tcp::resolver resolver(m_io);
        const auto endpoints =
            resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
        if (error) return -1;
        for (const auto& entry : endpoints) {
            // An endpoint that failed after open leaves the acceptor open, and opening it again
            // would fail.
            m_acceptor.close(error);
            m_acceptor.open(entry.endpoint().protocol(), error);
            if (error) continue;
            m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
            m_acceptor.bind(entry.endpoint(), error);
            if (error) continue;
            m_acceptor.listen(asio::socket_base::max_listen_connections, error);
            if (error) continue;
            return m_acceptor.local_endpoint().port();
        }
        m_acceptor.close(error);
        return -1;
    }

    void run() {
        // Queued before the loop, since an io context without work returns from run() at once.
        accept();
        // A fault that escapes a handler ends that handler's work, not the service.
        for (;;) {
            try {
                m_io.run();
                return;
            } catch (const std::exception& e) {
                write_log_line(kServerTag + std::string("a connection failed: ") + e.what());
            }
        }
    }

    void stop() {
        asio::post(m_io, [this] {
            m_front.stopping = true;
            error_code ignored;
            m_acceptor.close(ignored);
            m_retry.cancel();
            // Collected first, because stopping a connection can remove it from the table while
            // for_each is still walking it.
            std::vector<TrackedConnection*> open;
            m_table.for_each(
                [&open](TrackedConnection& connection) { open.push_back(&connection); });
            for (TrackedConnection* connection : open) {
                static_cast<HttpConnection*>(connection)->stop_if_waiting();
            }
        });
    }

  private:
    void accept() {
        m_acceptor.async_accept([this](const error_code& error, tcp::socket socket) {
            // Closing the acceptor completes the pending accept with an error; not accepting again
            // lets run() end.
            if (m_front.stopping) return;
            if (error == asio::error::no_descriptors || error.value() == ENFILE) {
                on_out_of_descriptors();
                return;
            }
            if (!error) take(std::move(socket));
            accept();
        });
    }

    void take(tcp::socket socket) {
        if (!m_table.make_room()) return;  // every connection is being served: this one goes
        // The handlers that start() sets up hold their own references, so the connection outlives
        // this temporary pointer.
        std::make_shared<HttpConnection>(std::move(socket), m_front)->start();
    }

    // The process ran out of descriptors before the cap: the connection that costs least is
    // closed for the next one; when none can be, accepting waits a moment.
    void on_out_of_descriptors() {
        if (m_table.close_cheapest()) {
            accept();
            return;
        }
        // The client still waits in the listen queue, so accepting again at once would fail and
        // spin.
        m_retry.expires_after(std::chrono::milliseconds(50));
        m_retry.async_wait([this](const error_code& error) {
            // The flag covers a wait that had already expired when stop() cancelled it.
            if (!error && !m_front.stopping) accept();
        });
    }

    ServiceRoutes m_routes;
    ConnectionTable m_table;
    ServiceTurns m_turns;
    // The connections' handlers, destroyed with the io context, still reach the table and the
    // turns: these are declared before it, so that they outlive it.
    asio::io_context m_io{1};
    // Holds references to the members above, so it must come after them.
    FrontContext m_front;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_retry;
};

HttpService::HttpService(ServiceSettings settings, ConversionQueue& queue,
                         const DocumentConverter& offices)
    : m_impl(std::make_unique<Impl>(std::move(settings), queue, offices)) {}

HttpService::~HttpService() = default;

int HttpService::bind(const std::string& host, int port) { return m_impl->bind(host, port); }
void HttpService::run() { m_impl->run(); }
void HttpService::stop() { m_impl->stop(); }

}  // namespace pravel
