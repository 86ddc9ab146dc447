#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "server/connection_limits.h"
#include "server/service_routes.h"

namespace pravel {

// What every connection of one front shares; used only on the front's io thread.
struct FrontContext {
    boost::asio::io_context& io;
    ServiceRoutes& routes;
    ConnectionTable& table;
    ServiceTurns& turns;
    FrontLimits limits;
    bool stopping = false;  // no new request is begun, none is kept alive
};

// One client connection, a small state machine on the io thread: wait for a request, read its
// head within the head deadline, answer or read its body (within the body deadline and at the
// minimum rate) into the conversion's files, wait for its turn and its conversion (on a
// conversion thread), send the answer, then keep the connection for the next request or close
// it; after an answer given before the body was read, close lingering (the rest of the body is
// read and dropped, bounded) so that the client gets to read the answer. Owned by the handlers
// under way (shared_ptr); it leaves the table when it closes.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>,
                       public TrackedConnection {
  public:
    HttpConnection(boost::asio::ip::tcp::socket socket, FrontContext& front);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Registers it in the table and waits for the first request.
    void start();
    // At stop: a connection that has begun no request is closed; the others finish theirs.
    void stop_if_waiting();

    [[nodiscard]] Phase phase() const override;
    [[nodiscard]] double rate() const override;
    void evict() override { close(); }

  private:
    using Clock = std::chrono::steady_clock;
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
    enum class After { keep_alive, close, linger };

    void arm_timer(Clock::time_point at, void (*on_expiry)(HttpConnection&));
    void cancel_timer();
    void on_head_timer();
    void enter(Phase phase);
    [[nodiscard]] std::size_t unread_bytes() const;
    void wait_for_request();
    void read_head();
    void on_head(const boost::system::error_code& error);
    void begin_request();
    void send_continue();
    void read_body();
    void on_body(boost::system::error_code error, std::size_t unused);
    void body_read();
    void start_conversion();
    void arm_body_timer();
    void on_body_timer();
    void refuse(int status, const std::string& error, After after);
    void send(ServiceAnswer answer, After after);
    template <class Response>
    void write(std::shared_ptr<Response> response, std::uint64_t bytes_out, After after);
    void on_sent(const boost::system::error_code& error, std::uint64_t bytes_out, After after);
    void linger();
    void drop_rest();
    void end_turn();
    void close();

    boost::asio::ip::tcp::socket m_socket;
    FrontContext& m_front;
    boost::asio::steady_timer m_timer;
    boost::beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    Phase m_phase = Phase::idle;
    Clock::time_point m_phase_start;
    bool m_closed = false;
    bool m_in_table = false;
    bool m_has_turn = false;
    bool m_head_expired = false;
    int m_answer_status = 0;
    std::uint64_t m_timer_round = 0;  // which arming of m_timer is the current one

    RequestRecord m_record;
    std::unique_ptr<ConvertExchange> m_exchange;
    bool m_wants_continue = false;
    Clock::time_point m_body_deadline;
    std::uint64_t m_window_bytes = 0;  // body bytes in the current rate window
    std::uint64_t m_dropped = 0;       // bytes dropped while lingering
    std::unique_ptr<char[]> m_chunk;   // while reading a body or lingering
};

}  // namespace pravel
