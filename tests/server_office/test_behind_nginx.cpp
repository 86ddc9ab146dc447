#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

constexpr int kDocuments = 100;
constexpr int kClients = 8;
constexpr int kAnswersBeforeStop = 40;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A text document of `pages` pages, each saying which document and page it is.
std::string document_text(int number, int pages) {
    std::string body;
    for (int page = 1; page <= pages; ++page) {
        body += std::string("   <text:p text:style-name=\"") + (page == 1 ? "Standard" : "Break") +
                "\">Document " + std::to_string(number) + " page " + std::to_string(page) +
                " end</text:p>\n";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
    office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="Break" style:family="paragraph">
   <style:paragraph-properties fo:break-before="page"/>
  </style:style>
 </office:automatic-styles>
 <office:body>
  <office:text>
)" + body + R"(  </office:text>
 </office:body>
</office:document>
)";
}

// Whether `pid` has ended (a zombie not yet reaped counts as ended).
bool has_ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(") ");
    return close == std::string::npos || text[close + 2] == 'Z';
}

// README's nginx configuration, with the folders and ports of one test: no daemon, its pid file,
// logs and temporary folders in `prefix`.
std::string nginx_configuration(const fs::path& prefix, int port, const std::vector<int>& servers) {
    std::string upstream;
    for (const int server : servers) {
        upstream += "        server 127.0.0.1:" + std::to_string(server) + ";\n";
    }
    const std::string p = prefix.string();
    // As root the workers would become nobody, who cannot enter the test's folder.
    const std::string user = geteuid() == 0 ? "user root root;\n" : "";
    return user + "daemon off;\nworker_processes 1;\npid " + p + "/nginx.pid;\nerror_log " + p +
           "/error.log;\nevents { worker_connections 256; }\nhttp {\n    access_log " + p +
           "/access.log;\n    client_body_temp_path " + p + "/body;\n    proxy_temp_path " + p +
           "/proxy;\n    fastcgi_temp_path " + p + "/fastcgi;\n    uwsgi_temp_path " + p +
           "/uwsgi;\n    scgi_temp_path " + p + "/scgi;\n    upstream pravel {\n" + upstream +
           "    }\n    server {\n        listen 127.0.0.1:" + std::to_string(port) + ";\n" +
           read_file(fs::path(PRAVEL_SOURCE_DIR) / "doc" / "nginx-location.conf") + "    }\n}\n";
}

// Two servers behind a real nginx; one of them is ended with SIGTERM in the middle of 100
// documents sent by 8 clients. Each document is converted exactly once, with the pages the
// command line gives it, and no client sees an error.
TEST(BehindNginx, EveryDocumentConvertsOnceWhileAServerStops) {
    const fs::path nginx = "/usr/sbin/nginx";
    ASSERT_TRUE(fs::exists(nginx)) << "nginx is missing: scripts/setup installs it";
    const ScratchDir scratch;
    const fs::path docs = scratch / "docs";
    fs::create_directories(docs);
    for (int i = 0; i < kDocuments; ++i) {
        write_file(docs / ("doc-" + std::to_string(i) + ".fodt"), document_text(i, 1 + i % 3));
    }
    // The pages the command line gives each of the three kinds.
    std::vector<std::string> pages_of_kind;
    for (int kind = 0; kind < 3; ++kind) {
        const RunResult cli = pravel({(docs / ("doc-" + std::to_string(kind) + ".fodt")).string(),
                                      "-p", (scratch / "cli").string()});
        ASSERT_EQ(cli.status, 0) << cli.err;
        pages_of_kind.push_back(
            pdf_info(scratch / "cli" / ("doc-" + std::to_string(kind) + ".pdf"), "Pages"));
    }
    EXPECT_EQ(pages_of_kind, (std::vector<std::string>{"1", "2", "3"}));

    const ScratchDir first_scratch;
    const ScratchDir second_scratch;
    RunningServer first(first_scratch, {"--jobs", "2"}, PRAVEL_SERVER_BINARY);
    RunningServer second(second_scratch, {"--jobs", "2"}, PRAVEL_SERVER_BINARY);
    ASSERT_TRUE(first.ready()) << first.process().error_text();
    ASSERT_TRUE(second.ready()) << second.process().error_text();

    // nginx on a port free a moment ago; another try with another port if it was taken since.
    std::unique_ptr<Started> proxy;
    std::string url;
    for (int attempt = 0; attempt < 5 && url.empty(); ++attempt) {
        const fs::path prefix = scratch / ("nginx-" + std::to_string(attempt));
        fs::create_directories(prefix);
        const int port = free_port();
        write_file(prefix / "nginx.conf",
                   nginx_configuration(prefix, port, {first.port(), second.port()}));
        proxy = std::make_unique<Started>(
            std::vector<std::string>{nginx.string(), "-p", prefix.string(), "-c",
                                     (prefix / "nginx.conf").string()},
            RunOptions{});
        const std::string candidate = "http://127.0.0.1:" + std::to_string(port);
        // Ready when it answers for a server; given up when it has ended (a bound port).
        for (int poll = 0; poll < 600; ++poll) {
            if (curl(scratch, candidate + "/health", {"--max-time", "5"}).code == 200) {
                url = candidate;
                break;
            }
            if (has_ended(proxy->pid())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (url.empty()) {
            kill(proxy->pid(), SIGTERM);
            proxy->finish();
        }
    }
    ASSERT_FALSE(url.empty()) << "nginx did not start";

    std::atomic<int> next{0};
    std::atomic<int> answered{0};
    std::vector<HttpAnswer> answers(kDocuments);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            for (int i = next++; i < kDocuments; i = next++) {
                answers[i] = curl(
                    scratch, url + "/convert",
                    {"-F", "files=@" + (docs / ("doc-" + std::to_string(i) + ".fodt")).string()});
                // After the given number of answers, not after a time.
                if (++answered == kAnswersBeforeStop) kill(first.pid(), SIGTERM);
            }
        });
    }
    for (std::thread& client : clients) client.join();
    const RunResult first_ended = first.process().finish();
    EXPECT_EQ(first_ended.status, 0) << first_ended.err;

    for (int i = 0; i < kDocuments; ++i) {
        SCOPED_TRACE("doc-" + std::to_string(i));
        ASSERT_EQ(answers[i].code, 200) << answers[i].body << answers[i].error;
        const fs::path pdf = scratch / ("served-" + std::to_string(i) + ".pdf");
        write_file(pdf, answers[i].body);
        EXPECT_EQ(pdf_info(pdf, "Pages"), pages_of_kind[i % 3]);
        const std::string text = pdf_text(pdf);
        EXPECT_TRUE(contains(text, "Document " + std::to_string(i) + " page 1 end")) << text;
    }

    kill(second.pid(), SIGTERM);
    const RunResult second_ended = second.process().finish();
    EXPECT_EQ(second_ended.status, 0) << second_ended.err;
    kill(proxy->pid(), SIGTERM);
    proxy->finish();

    // Exactly once: the two servers' logs hold one converted request per document, and the
    // stopped one had its share before it stopped.
    int first_converted = 0;
    int second_converted = 0;
    for (const auto& [err, count] : {std::pair{&first_ended.err, &first_converted},
                                     std::pair{&second_ended.err, &second_converted}}) {
        for (const std::string& line : lines_of(*err)) {
            if (contains(line, "\"route\": \"POST /convert\"") &&
                contains(line, "\"status\": 200")) {
                ++*count;
            }
        }
    }
    EXPECT_EQ(first_converted + second_converted, kDocuments);
    EXPECT_GT(first_converted, 0);
    // The stopped one answered at most what it had taken when the 40th answer came.
    EXPECT_GE(second_converted, kDocuments - kAnswersBeforeStop - kClients);
}

}  // namespace
}  // namespace pravel::test
