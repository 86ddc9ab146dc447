#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pravel::test {

// A small HTTP/1.1 server on 127.0.0.1 (a port the kernel chooses) that a test makes to stand
// for the far side of the service's outgoing requests: a webhook receiver, a document server.
// Each connection is served on its own thread; every request is recorded.
class LoopbackPeer {
  public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Sends the head and this much of the body, then nothing more until the peer stops.
        bool stall = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackPeer(Handler handler);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path
    [[nodiscard]] std::string url(const std::string& path) const;

    // Waits (bounded by `timeout_seconds`) until `count` requests have come; false otherwise.
    [[nodiscard]] bool wait_for_requests(std::size_t count, int timeout_seconds = 60);
    [[nodiscard]] std::vector<Request> requests() const;

  private:
    struct State;
    void serve(int client);

    std::shared_ptr<State> m_state;
    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
};

}  // namespace pravel::test
