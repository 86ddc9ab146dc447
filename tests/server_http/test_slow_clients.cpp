#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// Generous bounds, so that nothing hangs; the tests assert on events, never on speed.
constexpr int kWaitMs = 60'000;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One raw client connection on loopback, for what curl cannot do: send a request slowly, stop
// in the middle, or hold a connection open without a request.
class RawClient {
  public:
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] int fd() const { return m_fd; }
    bool send(const std::string& text) {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // Whether the server has sent something or ended the connection, waiting up to `ms`.
    [[nodiscard]] bool heard_from_server(int ms) const {
        pollfd wanted{m_fd, POLLIN | POLLRDHUP, 0};
        return ::poll(&wanted, 1, ms) > 0;
    }
    // Everything until the server ends the connection (bounded); `closed` tells whether it did.
    std::string read_to_end(bool& closed) {
        std::string text;
        closed = false;
        while (heard_from_server(kWaitMs)) {
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
    // One answer of a kept-alive connection: its head and a body of Content-Length bytes.
    std::string read_answer() {
        std::string text;
        while (heard_from_server(kWaitMs)) {
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            const std::size_t end = text.find("\r\n\r\n");
            const std::size_t length = text.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos &&
                text.size() >= end + 4 + std::stoul(text.substr(length + 16))) {
                break;
            }
        }
        return text;
    }

  private:
    int m_fd;
    bool m_connected = false;
};

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

void raise_own_descriptor_limit(rlim_t wanted) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GE(limit.rlim_cur, wanted) << "the hard limit of open files is too low";
}

// 500 connections trickling request heads and 500 sending nothing do not keep a real request
// from its answer, and none of them is closed for it.
TEST(SlowClients, ThousandHostileConnectionsDoNotDelayARealRequest) {
    raise_own_descriptor_limit(4096);
    const ScratchDir scratch;
    write_file(scratch / "token", "s3cret\n");
    RunningServer server(scratch,
                         {"--token-file", (scratch / "token").string(), "--header-timeout", "600"});
    ASSERT_TRUE(server.ready());
    std::vector<std::unique_ptr<RawClient>> trickling;
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 500; ++i) {
        trickling.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(trickling.back()->connected()) << i;
        ASSERT_TRUE(trickling.back()->send("POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        idle.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    for (auto& client : trickling) ASSERT_TRUE(client->send("X-Slow: one more line\r\n"));

    write_file(scratch / "a.odt", "the real document");
    const auto started = std::chrono::steady_clock::now();
    const HttpAnswer answer = curl(
        scratch, server.url("/convert"),
        {"-H", "Authorization: Bearer s3cret", "-F", "files=@" + (scratch / "a.odt").string()});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "the real request took " << seconds << " s beside 1,000 hostile connections\n";
    EXPECT_EQ(answer.code, 200) << answer.error;
    EXPECT_TRUE(contains(answer.body, "the real document"));
    for (std::size_t i = 0; i < trickling.size(); ++i) {
        ASSERT_FALSE(trickling[i]->heard_from_server(0)) << "trickling connection " << i;
        ASSERT_FALSE(idle[i]->heard_from_server(0)) << "idle connection " << i;
    }
}

// A client that stops within its head, one that trickles its head byte by byte and one that
// sends its body at under 1 KiB/s each get 408 and the end of the connection; one that sends
// nothing is closed without an answer.
TEST(SlowClients, LateHeadsAndSlowBodiesGet408) {
    const ScratchDir scratch;
    RunningServer server(scratch, {"--header-timeout", "1", "--read-timeout", "60"});
    ASSERT_TRUE(server.ready());
    struct Case {
        const char* what;
        std::string start;  // sent at once
        std::string drip;   // then sent every 200 ms until the server answers
        std::string answer;
    };
    const std::string body_head =
        "POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
        "boundary=B\r\nContent-Length: 10000000\r\n\r\n--B\r\nContent-Disposition: form-data; "
        "name=\"files\"; filename=\"a.odt\"\r\n\r\n";
    const std::vector<Case> cases = {
        {"a head that stops", "GET /health HTTP/1.1\r\nHo", "", "the request head came too slowly"},
        {"a head that trickles", "GET /health HTTP/1.1\r\nX-Slow: ", "a",
         "the request head came too slowly"},
        {"a body under 1 KiB/s", body_head, std::string(150, 'b'),
         "the request body came too slowly"},
        {"nothing at all", "", "", ""},
    };
    for (const Case& c : cases) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        if (!c.start.empty()) {
            ASSERT_TRUE(client.send(c.start));
        }
        while (!client.heard_from_server(200)) {
            if (!c.drip.empty()) client.send(c.drip);
        }
        bool closed = false;
        const std::string answer = client.read_to_end(closed);
        EXPECT_TRUE(closed) << c.what;
        if (c.answer.empty()) {
            EXPECT_EQ(answer, "") << c.what;
            continue;
        }
        EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << c.what << ": " << answer;
        EXPECT_TRUE(contains(answer, c.answer)) << c.what << ": " << answer;
    }
    EXPECT_EQ(curl(scratch, server.url("/health"), {}).code, 200);
    EXPECT_EQ(server.leftovers(), std::vector<std::string>{});
}

// At the cap of open connections a new one closes a connection kept open without a request
// first, then the slowest sender of a head; a connection sending faster stays.
TEST(SlowClients, AtTheCapIdleConnectionsGoFirstThenTheSlowest) {
    const ScratchDir scratch;
    RunningServer server(scratch, {"--max-open", "3", "--header-timeout", "600"});
    ASSERT_TRUE(server.ready());
    // Each first has an answer on its connection, so the server holds it for sure.
    const auto held = [&](const std::string& then) {
        auto client = std::make_unique<RawClient>(server.port());
        EXPECT_TRUE(client->send(kHealth));
        EXPECT_EQ(client->read_answer().rfind("HTTP/1.1 200", 0), 0u);
        if (!then.empty()) {
            EXPECT_TRUE(client->send(then));
        }
        return client;
    };
    const std::unique_ptr<RawClient> slow = held("POST /c");
    const std::unique_ptr<RawClient> fast =
        held("POST /convert HTTP/1.1\r\nX-Long: " + std::string(5000, 'f'));
    const std::unique_ptr<RawClient> idle = held("");

    const HttpAnswer first = curl(scratch, server.url("/health"), {});
    EXPECT_EQ(first.code, 200) << first.error;
    EXPECT_TRUE(idle->heard_from_server(kWaitMs));  // closed for the newcomer
    bool closed = false;
    EXPECT_EQ(idle->read_to_end(closed), "");
    EXPECT_TRUE(closed);
    EXPECT_FALSE(slow->heard_from_server(0));
    EXPECT_FALSE(fast->heard_from_server(0));

    const std::unique_ptr<RawClient> faster =
        held("POST /convert HTTP/1.1\r\nX-Long: " + std::string(8000, 'g'));
    const HttpAnswer second = curl(scratch, server.url("/health"), {});
    EXPECT_EQ(second.code, 200) << second.error;
    EXPECT_TRUE(slow->heard_from_server(kWaitMs));  // no idle one left: the slowest sender goes
    EXPECT_FALSE(fast->heard_from_server(0));
    EXPECT_FALSE(faster->heard_from_server(0));
}

// A connection is kept for the next request when its request was read whole, HEAD is
// answered without a body, and a request that asks for the end gets it.
TEST(SlowClients, ConnectionsAreKeptForRequestsReadWhole) {
    const ScratchDir scratch;
    RunningServer server(scratch, {});
    ASSERT_TRUE(server.ready());
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    struct Step {
        std::string request;
        std::string status;
        std::string body;  // a part of it; empty: none
    };
    const std::vector<Step> steps = {
        {kHealth, "HTTP/1.1 200", "\"status\": \"ready\""},
        {"HEAD /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200", ""},
        {"GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Request-Id: again\r\n\r\n", "HTTP/1.1 200",
         "pravel-server"},
        {"GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404", "no such route"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(client.send(step.request));
        const std::string answer = step.body.empty() ? "" : client.read_answer();
        if (step.body.empty()) {
            // No body follows the head of a HEAD answer, whatever its Content-Length says.
            std::string head;
            while (head.find("\r\n\r\n") == std::string::npos &&
                   client.heard_from_server(kWaitMs)) {
                char c = 0;
                if (::recv(client.fd(), &c, 1, 0) != 1) break;
                head += c;
            }
            EXPECT_EQ(head.rfind(step.status, 0), 0u) << head;
            EXPECT_FALSE(client.heard_from_server(0)) << "a body after HEAD";
            continue;
        }
        EXPECT_EQ(answer.rfind(step.status, 0), 0u) << answer;
        EXPECT_TRUE(contains(answer, step.body)) << answer;
    }
    ASSERT_TRUE(
        client.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    EXPECT_EQ(client.read_to_end(closed).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(closed);
}

// Answers given before the body is read reach clients that send the whole body first: curl
// with and without Expect: 100-continue, and node's fetch, 10 times of 10.
TEST(SlowClients, RefusalsArriveBeforeABigBody) {
    const ScratchDir scratch;
    write_file(scratch / "token", "s3cret\n");
    RunningServer server(scratch,
                         {"--token-file", (scratch / "token").string(), "--max-upload", "5M"});
    ASSERT_TRUE(server.ready());
    write_file(scratch / "big.odt", std::string(20 * 1024 * 1024, 'x'));
    const std::string big = "files=@" + (scratch / "big.odt").string();
    const std::string auth = "Authorization: Bearer s3cret";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int code;
    };
    const std::vector<Case> cases = {
        {"no token", {"-H", "Expect:", "-F", big}, 401},
        {"no token, Expect", {"-H", "Expect: 100-continue", "-F", big}, 401},
        {"too large", {"-H", auth, "-H", "Expect:", "-F", big}, 413},
        {"too large, Expect", {"-H", auth, "-H", "Expect: 100-continue", "-F", big}, 413},
    };
    for (const Case& c : cases) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const HttpAnswer answer = curl(scratch, server.url("/convert"), c.arguments);
            EXPECT_EQ(answer.code, c.code) << c.what << " #" << attempt << ": " << answer.error;
            EXPECT_EQ(answer.error, "") << c.what << " #" << attempt;
            EXPECT_FALSE(contains(answer.headers, "100 Continue")) << c.what;
        }
    }
    const std::string script =
        (fs::path(PRAVEL_SOURCE_DIR) / "tests" / "server_http" / "early_refusal.js").string();
    for (const auto& [token, code] : {std::pair{"-", "401"}, std::pair{"s3cret", "413"}}) {
        const RunResult node = run({"node", script, server.url("/convert"), token, "20", "10"});
        const std::vector<std::string> lines = lines_of(node.out);
        std::cout << node.out;
        ASSERT_EQ(lines.size(), 10u) << node.out << node.err;
        for (const std::string& line : lines) EXPECT_EQ(line.rfind(code, 0), 0u) << line;
    }
}

// Uploads are written 0600 in folders of 0700 while a server that runs with umask 022 holds
// them.
TEST(SlowClients, UploadsArePrivateWhateverTheUmask) {
    const ScratchDir scratch;
    const mode_t before = ::umask(022);
    RunningServer server(scratch, {});
    ::umask(before);
    ASSERT_TRUE(server.ready());
    write_file(scratch / "hold-a.odt", "held");
    BackgroundCurl held(scratch, server.url("/convert"),
                        {"-F", "files=@" + (scratch / "hold-a.odt").string()});
    ASSERT_TRUE(wait_for_file(server.control() / "started"));
    std::vector<std::string> modes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(server.tmp())) {
        const fs::path relative = fs::relative(entry.path(), server.tmp());
        // Below the request's own folder: what the front makes for the upload.
        if (!contains(relative.parent_path().string(), "request-") ||
            contains(relative.string(), "/out")) {
            continue;
        }
        struct stat info {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        const bool folder = S_ISDIR(info.st_mode);
        if ((info.st_mode & 0777) != (folder ? 0700u : 0600u)) {
            modes.push_back(relative.string());
        }
        if (!folder) {
            EXPECT_EQ(relative.filename(), "hold-a.odt");
        }
    }
    write_file(server.control() / "release", "");
    EXPECT_EQ(held.finish().code, 200);
    EXPECT_EQ(modes, std::vector<std::string>{}) << "not private";
}

}  // namespace
}  // namespace pravel::test
