/*
 * Accepts loopback connections on one thread and serves each on its own, reading requests in a
 * loop and letting the handler build the replies. The acceptor, the connection threads, the
 * waiting test and the destructor share one state under a mutex, and its condition variable
 * signals a new request or the stop. A request is recorded before its handler runs, so a test can
 * see it before the reply goes out. Stopping sets the flag, shuts the sockets down to wake blocked
 * calls, joins the threads and closes the descriptors last.
 */
#include "support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <list>
#include <sstream>

namespace pravel::test {

struct LoopbackPeer::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::vector<Request> requests;
    std::list<std::thread> connections;
    // Descriptors stay open here until the destructor has joined the threads, so no number can be
    // reused while a shutdown may still name it.
    std::vector<int> sockets;
};

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads one request (head and a Content-Length body); false when the connection ended first.
bool read_request(int client, LoopbackPeer::Request& request) {
    std::string data;
    char chunk[4096];
    std::size_t head_end = std::string::npos;
    // The search runs over all data received so far, because the blank line may be split between
    // two reads.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        data.append(chunk, static_cast<std::size_t>(got));
    }
    std::istringstream head(data.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    std::size_t length = 0;
    while (std::getline(head, line)) {
        // Header lines keep the '\r' of their CRLF, except the last one, which was cut off just
        // before it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        const std::string name = lower(line.substr(0, colon));
        // A repeated header keeps its last value.
        request.headers[name] = value;
        if (name == "content-length") length = std::stoul(value);
    }
    // The last read of the head may already have brought part of the body; 4 is the length of the
    // blank-line mark.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        request.body.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

void send_all(int client, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // Without MSG_NOSIGNAL, a client that has gone away would raise SIGPIPE and end the whole
        // test process.
        const ssize_t put = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

}  // namespace

LoopbackPeer::LoopbackPeer(Handler handler)
    : m_state(std::make_shared<State>()), m_handler(std::move(handler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // A failed setup leaves port 0 and no acceptor thread, which the destructor allows for.
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Checking the flag and recording the socket under one lock leaves no gap: either the
            // destructor finds the socket, or this thread sees the stop and closes it.
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            if (client < 0 || m_state->stopping) {
                if (client >= 0) ::close(client);
                return;
            }
            m_state->sockets.push_back(client);
            m_state->connections.emplace_back([this, client] { serve(client); });
        }
    });
}

LoopbackPeer::~LoopbackPeer() {
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        for (const int client : m_state->sockets) ::shutdown(client, SHUT_RDWR);
    }
    m_state->changed.notify_all();
    if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
    // Once the acceptor has ended, no further connection thread can be added to the list.
    if (m_acceptor.joinable()) m_acceptor.join();
    std::list<std::thread> connections;
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        // The threads are joined without the lock, since a stalled one needs it to wake and
        // return.
        connections.swap(m_state->connections);
    }
    for (std::thread& connection : connections) connection.join();
    for (const int client : m_state->sockets) ::close(client);
    if (m_listener >= 0) ::close(m_listener);
}

std::string LoopbackPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackPeer::serve(int client) {
    for (;;) {
        Request request;
        if (!read_request(client, request)) return;
        {
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->requests.push_back(request);
        }
        m_state->changed.notify_all();
        // The lock is released by now, so a slow handler does not hold up other connections.
        const Reply reply = m_handler(request);
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Peer\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        // A stalled reply announces 1000 bytes more than it sends, 1020 for a body of 20, so the
        // client keeps waiting.
        const std::size_t length = reply.stall ? reply.body.size() + 1000 : reply.body.size();
        head += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
        send_all(client, head + reply.body);
        if (reply.stall) {
            std::unique_lock<std::mutex> lock(m_state->mutex);
            // New requests notify this condition too; the predicate lets only the stop through.
            m_state->changed.wait(lock, [this] { return m_state->stopping; });
            return;
        }
    }
}

// Counts all requests since the peer was made, not just those that arrive during the wait.
bool LoopbackPeer::wait_for_requests(std::size_t count, int timeout_seconds) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::seconds(timeout_seconds),
                                     [&] { return m_state->requests.size() >= count; });
}

std::vector<LoopbackPeer::Request> LoopbackPeer::requests() const {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

}  // namespace pravel::test
