#include "server/http_connection.h"

#include <strings.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>
#include <utility>

#include "common/file_io.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace pravel {

namespace {

constexpr std::size_t kChunkBytes = 16 * 1024;
constexpr std::uint32_t kHeadLimit = 32 * 1024;
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

RequestHead head_of(const http::request<http::buffer_body>& request,
                    const boost::optional<std::uint64_t>& length, bool chunked) {
    RequestHead head;
    head.method = std::string(request.method_string());
    const std::string target(request.target());
    head.path = target.substr(0, target.find('?'));
    for (const auto& field : request) {
        head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (length) head.content_length = *length;
    head.has_body = chunked || (length && *length > 0);
    return head;
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, FrontContext& front)
    : m_socket(std::move(socket)), m_front(front), m_timer(front.io) {}

HttpConnection::~HttpConnection() { close(); }

void HttpConnection::start() {
    m_front.table.add(*this);
    m_in_table = true;
    error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    wait_for_request();
}

void HttpConnection::stop_if_waiting() {
    if (m_phase == Phase::idle || m_phase == Phase::head) close();
}

// Bytes that arrived but were not read yet count as read: whether a connection is idle or
// sending must not depend on which of the io thread's handlers ran first.
std::size_t HttpConnection::unread_bytes() const {
    error_code error;
    const std::size_t unread = m_socket.available(error);
    return error ? 0 : unread;
}

TrackedConnection::Phase HttpConnection::phase() const {
    if (m_phase == Phase::idle && unread_bytes() > 0) return Phase::head;
    return m_phase;
}

double HttpConnection::rate() const {
    const double seconds = std::chrono::duration<double>(Clock::now() - m_phase_start).count();
    const std::size_t read = m_phase == Phase::body ? m_record.bytes_in : m_buffer.size();
    return static_cast<double>(read + unread_bytes()) / std::max(seconds, 0.001);
}

void HttpConnection::arm_timer(Clock::time_point at, void (*on_expiry)(HttpConnection&)) {
    const std::uint64_t round = ++m_timer_round;
    m_timer.expires_at(at);
    // A wait that had already ended when the timer was set anew or cancelled still runs its
    // handler: the round tells it apart.
    m_timer.async_wait([self = shared_from_this(), round, on_expiry](const error_code& error) {
        if (error || self->m_closed || round != self->m_timer_round) return;
        on_expiry(*self);
    });
}

void HttpConnection::cancel_timer() {
    ++m_timer_round;
    m_timer.cancel();
}

void HttpConnection::enter(Phase phase) {
    m_phase = phase;
    m_phase_start = Clock::now();
}

// The head's deadline runs from here, also while no byte has come: a connection kept open
// without a request costs a descriptor, so it is bounded as a slow head is.
void HttpConnection::wait_for_request() {
    if (m_closed) return;
    if (m_front.stopping) {
        close();
        return;
    }
    enter(Phase::idle);
    m_parser.emplace();
    m_parser->header_limit(kHeadLimit);
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_head_expired = false;
    arm_timer(Clock::now() + m_front.limits.header_timeout,
              [](HttpConnection& self) { self.on_head_timer(); });
    if (m_buffer.size() > 0) {
        read_head();  // the next request came with the last one
        return;
    }
    m_socket.async_wait(asio::socket_base::wait_read,
                        [self = shared_from_this()](const error_code& error) {
                            if (error || self->m_closed) return self->close();
                            self->read_head();
                        });
}

void HttpConnection::on_head_timer() {
    if (m_phase != Phase::idle && m_phase != Phase::head) return;
    m_head_expired = true;
    if (m_phase == Phase::idle) {
        close();  // nothing was sent: nothing to answer
        return;
    }
    error_code ignored;
    m_socket.cancel(ignored);  // the head's read ends; its handler sees it expired
    m_record = RequestRecord{};
    m_record.start = Clock::now();
    refuse(408, "the request head came too slowly", After::linger);
}

void HttpConnection::read_head() {
    if (m_head_expired) return;
    enter(Phase::head);
    http::async_read_header(m_socket, m_buffer, *m_parser,
                            [self = shared_from_this()](const error_code& error, std::size_t) {
                                self->on_head(error);
                            });
}

void HttpConnection::on_head(const error_code& error) {
    if (m_closed || m_head_expired) return;
    if (error == http::error::end_of_stream || error == http::error::partial_message ||
        error == asio::error::eof || error == asio::error::operation_aborted ||
        error == asio::error::connection_reset) {
        close();
        return;
    }
    cancel_timer();
    if (error) {
        m_record = RequestRecord{};
        m_record.start = Clock::now();
        refuse(400, "the request was refused", After::linger);
        return;
    }
    begin_request();
}

void HttpConnection::begin_request() {
    const RequestHead head =
        head_of(m_parser->get(), m_parser->content_length(), m_parser->chunked());
    m_record = RequestRecord{};
    ServiceAnswer answer;
    try {
        m_exchange = m_front.routes.begin(head, m_record, answer);
    } catch (const std::system_error& e) {
        // The request's folder could not be made: this request fails, as the server's fault.
        m_exchange.reset();
        if (is_no_space(e.code().value())) {
            m_front.routes.refuse(m_record, answer, 507, kNoSpaceReason);
        } else {
            m_front.routes.refuse(m_record, answer, 500, "the server failed");
        }
    } catch (const std::exception&) {
        m_exchange.reset();
        m_front.routes.refuse(m_record, answer, 500, "the server failed");
    }
    if (!m_exchange) {
        // A body that was not read would be taken for the next request: the connection ends.
        send(std::move(answer), head.has_body ? After::linger : After::keep_alive);
        return;
    }
    m_wants_continue = strcasecmp(head.header("Expect").c_str(), "100-continue") == 0;
    m_chunk = std::make_unique<char[]>(kChunkBytes);
    enter(Phase::body);
    m_body_deadline = Clock::now() + m_front.limits.body_timeout;
    m_window_bytes = 0;
    arm_body_timer();
    if (m_wants_continue) {
        send_continue();
    } else {
        read_body();
    }
}

void HttpConnection::send_continue() {
    asio::async_write(m_socket, asio::buffer(kContinue),
                      [self = shared_from_this()](const error_code& error, std::size_t) {
                          if (self->m_closed) return;
                          if (error) return self->close();
                          self->read_body();
                      });
}

void HttpConnection::read_body() {
    if (m_parser->is_done()) {
        body_read();
        return;
    }
    auto& body = m_parser->get().body();
    body.data = m_chunk.get();
    body.size = kChunkBytes;
    http::async_read_some(m_socket, m_buffer, *m_parser,
                          [self = shared_from_this()](const error_code& error, std::size_t) {
                              self->on_body(error, 0);
                          });
}

void HttpConnection::on_body(error_code error, std::size_t) {
    if (m_closed || m_phase != Phase::body) return;
    if (error == http::error::need_buffer) error = {};
    const std::size_t got = kChunkBytes - m_parser->get().body().size;
    if (error) {
        // The client went away or sent a body that is not HTTP: nobody is there to answer.
        if (error == asio::error::eof || error == http::error::partial_message ||
            error == asio::error::connection_reset) {
            close();
        } else {
            refuse(400, "the request body is malformed or incomplete", After::linger);
        }
        return;
    }
    m_record.bytes_in += got;
    m_window_bytes += got;
    if (m_record.bytes_in > m_front.routes.settings().max_upload) {
        m_exchange->cut(413, "the request is larger than the server takes");
        body_read();
        return;
    }
    if (got > 0 && !m_exchange->feed(m_chunk.get(), got)) {
        body_read();
        return;
    }
    read_body();
}

void HttpConnection::body_read() {
    cancel_timer();
    const bool whole = m_parser->is_done();
    m_record.documents = m_exchange->documents();
    ServiceAnswer answer;
    if (m_exchange->refused(answer)) {
        m_record.documents = 0;
        send(std::move(answer), whole ? After::close : After::linger);
        return;
    }
    enter(Phase::serving);
    m_front.turns.take([self = shared_from_this()] {
        self->m_has_turn = true;
        self->start_conversion();
    });
}

void HttpConnection::start_conversion() {
    if (m_closed) {
        end_turn();
        return;
    }
    ServiceAnswer answer;
    // The connection and the guard (which keeps run() going while a conversion is out) are
    // moved on to the io thread, so that the last reference never drops on a conversion thread.
    const bool queued =
        m_front.routes.submit(*m_exchange, answer,
                              [self = shared_from_this(), guard = asio::make_work_guard(m_front.io),
                               &io = m_front.io](ServiceAnswer made) mutable {
                                  asio::post(io, [self = std::move(self), guard = std::move(guard),
                                                  made = std::move(made)]() mutable {
                                      self->send(std::move(made), After::keep_alive);
                                  });
                              });
    if (!queued) send(std::move(answer), After::keep_alive);
}

void HttpConnection::arm_body_timer() {
    const auto window_end = Clock::now() + m_front.limits.rate_window;
    arm_timer(std::min(window_end, m_body_deadline), [](HttpConnection& self) {
        if (self.m_phase == Phase::body) self.on_body_timer();
    });
}

void HttpConnection::on_body_timer() {
    const bool late = Clock::now() >= m_body_deadline;
    if (late || m_window_bytes < m_front.limits.min_body_bytes) {
        m_exchange->cut(408, "the request body came too slowly");
        error_code ignored;
        m_socket.cancel(ignored);  // the read under way ends; its handler sees the phase changed
        body_read();
        return;
    }
    m_window_bytes = 0;
    arm_body_timer();
}

void HttpConnection::refuse(int status, const std::string& error, After after) {
    ServiceAnswer answer;
    m_front.routes.refuse(m_record, answer, status, error);
    send(std::move(answer), after);
}

void HttpConnection::send(ServiceAnswer answer, After after) {
    if (m_closed) {
        end_turn();
        return;
    }
    enter(Phase::serving);
    if (after == After::keep_alive &&
        (m_front.stopping || !m_parser->is_done() || !m_parser->get().keep_alive())) {
        after = After::close;
    }
    http::file_body::value_type file;
    if (!answer.file.empty()) {
        error_code error;
        file.open(answer.file.c_str(), boost::beast::file_mode::scan, error);
        if (error)
            m_front.routes.refuse(m_record, answer, 500, "the server could not read the PDF");
    }
    // The request's folder goes before the answer is sent, so that a client that has its answer
    // finds nothing of its request left; an open file outlives its name.
    m_exchange.reset();
    m_front.routes.complete(m_record, answer);
    const auto fill = [&](auto& response) {
        response.result(static_cast<unsigned>(answer.status));
        response.version(11);
        // insert, not set: a field may come twice (one WWW-Authenticate challenge per scheme).
        for (const auto& [name, value] : answer.headers) response.insert(name, value);
        if (!answer.content_type.empty())
            response.set(http::field::content_type, answer.content_type);
        response.keep_alive(after == After::keep_alive);
        response.prepare_payload();
    };
    if (file.is_open()) {
        auto response = std::make_shared<http::response<http::file_body>>();
        response->body() = std::move(file);
        fill(*response);
        const std::uint64_t size = response->body().size();
        m_answer_status = answer.status;
        write(std::move(response), size, after);
        return;
    }
    m_answer_status = answer.status;
    if (m_record.method == "HEAD") {
        auto response = std::make_shared<http::response<http::empty_body>>();
        fill(*response);
        response->content_length(answer.body.size());
        write(std::move(response), 0, after);
        return;
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->body() = std::move(answer.body);
    fill(*response);
    const std::uint64_t size = response->body().size();
    write(std::move(response), size, after);
}

template <class Response>
void HttpConnection::write(std::shared_ptr<Response> response, std::uint64_t bytes_out,
                           After after) {
    // A client that does not read its answer is held no longer than one that sends at the
    // minimum body rate would be.
    const auto per_second = std::max<std::uint64_t>(
        1, m_front.limits.min_body_bytes /
               static_cast<std::uint64_t>(m_front.limits.rate_window.count()));
    arm_timer(
        Clock::now() + m_front.limits.body_timeout + std::chrono::seconds(bytes_out / per_second),
        [](HttpConnection& self) { self.close(); });
    http::async_write(
        m_socket, *response,
        [self = shared_from_this(), response, bytes_out, after](
            const error_code& error, std::size_t) { self->on_sent(error, bytes_out, after); });
}

void HttpConnection::on_sent(const error_code& error, std::uint64_t bytes_out, After after) {
    cancel_timer();
    ServiceRoutes::log(m_record, m_answer_status, bytes_out);
    end_turn();
    if (error || m_closed) {
        close();
        return;
    }
    switch (after) {
        case After::keep_alive:
            wait_for_request();
            return;
        case After::close:
            close();
            return;
        case After::linger:
            linger();
            return;
    }
}

// As nginx's lingering close: the answer is out and the sending side shut, so the client sees
// the answer and the end; what it still sends is read and dropped, so that the kernel does not
// answer it with a reset that would destroy the answer before the client read it.
void HttpConnection::linger() {
    enter(Phase::lingering);
    error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    if (!m_chunk) m_chunk = std::make_unique<char[]>(kChunkBytes);
    m_dropped = 0;
    arm_timer(Clock::now() + m_front.limits.linger_time,
              [](HttpConnection& self) { self.close(); });
    drop_rest();
}

void HttpConnection::drop_rest() {
    m_socket.async_read_some(asio::buffer(m_chunk.get(), kChunkBytes),
                             [self = shared_from_this()](const error_code& error, std::size_t got) {
                                 if (self->m_closed) return;
                                 self->m_dropped += got;
                                 if (error || self->m_dropped > self->m_front.limits.linger_bytes) {
                                     self->close();
                                     return;
                                 }
                                 self->drop_rest();
                             });
}

void HttpConnection::end_turn() {
    if (!m_has_turn) return;
    m_has_turn = false;
    m_front.turns.give_back();
}

void HttpConnection::close() {
    if (m_closed) return;
    m_closed = true;
    cancel_timer();
    error_code ignored;
    m_socket.close(ignored);
    if (m_in_table) {
        m_in_table = false;
        m_front.table.remove(*this);
    }
    end_turn();
}

}  // namespace pravel
