// Webhooks and downloadFrom on that API's routes, against a webhook receiver and a document
// server that the test makes on loopback.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server_http/http_test_support.h"
#include "support/loopback_peer.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// Runs a real server process against a peer on loopback and checks both directions of traffic:
// results pushed to webhook URLs and documents fetched for downloadFrom. The fixture gives each
// test its own server and peer. A test posts a form, checks the direct answer, waits where a
// delivery is due, and then reads the peer's record of requests. Fetches and deliveries share that
// one record, so an index into it counts both kinds in order of arrival. Every test also waits
// until the server's request folders are gone, because webhook work goes on after the client has
// its answer.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const fs::path kClientDir = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "gotenberg_client";

// What the peer serves: documents under /doc/, a missing one, a redirect out of the pattern, a
// large body, a body that never ends, and 200 for anything else (the webhook's deliveries).
LoopbackPeer::Reply peer_reply(const LoopbackPeer::Request& request) {
    const std::string& target = request.target;
    // Must come before the /doc/ prefix test, which would match it too. The URL has no extension,
    // so the name report.odt can come only from the header.
    if (target == "/doc/report") {
        return {
            200, {{"Content-Disposition", "attachment; filename=\"report.odt\""}}, "remote doc"};
    }
    // Drops the five characters of "/doc/" and keeps any query: /doc/remote.docx gives "bytes of
    // remote.docx". The body thus tells a test which document was fetched.
    if (target.rfind("/doc/", 0) == 0) return {200, {}, "bytes of " + target.substr(5)};
    if (target == "/missing") return {404, {}, "no such document"};
    if (target == "/broken") return {500, {}, "receiver broken"};
    if (target == "/away") return {302, {{"Location", "http://169.254.169.254/latest"}}, ""};
    // 204,800 bytes, about twice the 100K that the fixture sets as --max-upload.
    if (target == "/large.odt") return {200, {}, std::string(200 * 1024, 'x')};
    if (target == "/slow.odt") {
        LoopbackPeer::Reply reply{200, {}, "the start"};
        // The reply starts normally and then hangs, so a fetch of it ends only when the server
        // gives up waiting.
        reply.stall = true;
        return reply;
    }
    return {200, {}, ""};
}

// A stand-in server that may send to and fetch from the peer (named by its literal address, and
// localhost, which the pattern allows but the address check must refuse).
class RemoteTransfers : public testing::Test {
  protected:
    // The port is known only once the peer exists, and the pattern needs the port. So the peer is
    // built in the initializer list and the server afterwards in the body.
    RemoteTransfers() : m_peer(peer_reply) {
        // For port 4000 this ends in ":4000/.*", so another port is refused even on an allowed
        // host. The dots of the address are escaped to match only dots. One pattern serves both
        // webhooks and downloads.
        const std::string pattern =
            R"(http://(127\.0\.0\.1|localhost):)" + std::to_string(m_peer.port()) + "/.*";
        // The small upload limit and the short read timeout let the size and stall cases finish
        // quickly; raising them means changing /large.odt as well.
        m_server = std::make_unique<RunningServer>(
            m_scratch,
            std::vector<std::string>{"--jobs", "1", "--webhook-allow", pattern, "--download-allow",
                                     pattern, "--max-upload", "100K", "--read-timeout", "3"});
    }

    // The arguments go to curl as given: "-F" adds a form field and "-H" a header. The call
    // returns once curl has its answer, which for a webhook request may be before the conversion
    // ends.
    HttpAnswer post(const std::vector<std::string>& arguments,
                    const std::string& route = "/forms/libreoffice/convert") {
        return curl(m_scratch, m_server->url(route), arguments);
    }

    std::string file_form(const std::string& name, const std::string& content) {
        write_file(m_scratch / name, content);
        return "files=@" + (m_scratch / name).string();
    }

    // Waits (bounded) until the request folders are gone: the webhook's work has ended. A folder
    // may go while it is listed; that listing is taken again.
    bool nothing_left() {
        // A steady clock, so that setting the system time can neither shorten nor stretch the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            try {
                if (m_server->leftovers().empty()) return true;
            } catch (const fs::filesystem_error&) {
            }
            // Tested after the listing, so at least one listing is tried, and one that threw still
            // counts against the deadline instead of looping for ever.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Members are destroyed in reverse order: the server goes first, while the peer and the folder
    // it works in still exist. Keep this order when adding members.
    const ScratchDir m_scratch;
    LoopbackPeer m_peer;
    // A pointer because its arguments are put together in the constructor's body, after the peer
    // has its port.
    std::unique_ptr<RunningServer> m_server;
};

TEST_F(RemoteTransfers, AWebhookIsAnsweredAtOnceAndGetsTheResultWithTheMethodAndHeadersAsked) {
    ASSERT_TRUE(m_server->ready());
    BackgroundCurl request(
        m_scratch, m_server->url("/forms/libreoffice/convert"),
        {"-F", file_form("hold-a.odt", "held"), "-H",
         "Gotenberg-Webhook-Url: " + m_peer.url("/result"), "-H",
         "Gotenberg-Webhook-Error-Url: " + m_peer.url("/error"), "-H",
         "Gotenberg-Webhook-Method: PUT", "-H",
         R"(Gotenberg-Webhook-Extra-Http-Headers: {"Authorization": "Bearer k", "X-Key": "v"})",
         "-H", "Gotenberg-Trace: trace-1"});
    // Answered while the document is still held in its conversion.
    const HttpAnswer accepted = request.finish();
    EXPECT_EQ(accepted.code, 204) << accepted.body << accepted.error;
    EXPECT_EQ(accepted.body, "");
    // This cannot race with the delivery, since the conversion is held until the release file is
    // written below.
    EXPECT_TRUE(m_peer.requests().empty());
    // Written only after the answer was checked. A server that answered at the end of the
    // conversion would leave finish() waiting for a release that comes later.
    write_file(m_server->control() / "release", "");

    // ASSERT rather than EXPECT, because at(0) below throws when nothing has arrived.
    ASSERT_TRUE(m_peer.wait_for_requests(1));
    const LoopbackPeer::Request delivered = m_peer.requests().at(0);
    EXPECT_EQ(delivered.method, "PUT");
    EXPECT_EQ(delivered.target, "/result");
    // Looked up in lower case although the request wrote "Authorization" and "X-Key". A header
    // that is missing makes at() throw, which fails the test.
    EXPECT_EQ(delivered.headers.at("authorization"), "Bearer k");
    EXPECT_EQ(delivered.headers.at("x-key"), "v");
    EXPECT_EQ(delivered.headers.at("gotenberg-trace"), "trace-1");
    EXPECT_EQ(delivered.headers.at("content-type"), "application/pdf");
    EXPECT_TRUE(contains(delivered.headers.at("content-disposition"), "hold-a.pdf"));
    EXPECT_TRUE(contains(delivered.body, "%PDF-stand-in")) << delivered.body;
    EXPECT_TRUE(contains(delivered.body, "held"));
    EXPECT_TRUE(nothing_left());
}

TEST_F(RemoteTransfers, AFailedConversionGoesToTheErrorUrlAsThatApisJson) {
    ASSERT_TRUE(m_server->ready());
    const HttpAnswer accepted = post({"-F", file_form("fail-b.odt", "x"), "-H",
                                      "Gotenberg-Webhook-Url: " + m_peer.url("/result"), "-H",
                                      "Gotenberg-Webhook-Error-Url: " + m_peer.url("/error"), "-H",
                                      R"(Gotenberg-Webhook-Extra-Http-Headers: {"X-Key": "v"})"});
    EXPECT_EQ(accepted.code, 204) << accepted.body;
    ASSERT_TRUE(m_peer.wait_for_requests(1));
    const LoopbackPeer::Request delivered = m_peer.requests().at(0);
    // No method was asked for here, so this pins POST as the default, for errors as well.
    EXPECT_EQ(delivered.method, "POST");
    EXPECT_EQ(delivered.target, "/error");
    EXPECT_EQ(delivered.headers.at("x-key"), "v");
    EXPECT_EQ(delivered.headers.at("content-type"), "application/json");
    // The client already has its 204, so the real status travels inside the JSON. The whole body
    // is compared, so key order and the lack of spaces count.
    EXPECT_EQ(delivered.body, R"({"status":400,"message":"'fail-b.odt' is password-protected"})");

    // A download that fails after the request was accepted goes there too.
    const HttpAnswer missing =
        post({"-F", "downloadFrom=[{\"url\": \"" + m_peer.url("/missing") + "\"}]", "-H",
              "Gotenberg-Webhook-Url: " + m_peer.url("/result"), "-H",
              "Gotenberg-Webhook-Error-Url: " + m_peer.url("/error")});
    EXPECT_EQ(missing.code, 204) << missing.body;
    // The record now holds the first error delivery (0), the GET of /missing (1) and the second
    // error delivery (2); hence three requests and index 2.
    ASSERT_TRUE(m_peer.wait_for_requests(3));
    const LoopbackPeer::Request fetch_error = m_peer.requests().at(2);
    EXPECT_EQ(fetch_error.target, "/error");
    EXPECT_EQ(fetch_error.body, R"({"status":400,"message":"downloading ')" +
                                    m_peer.url("/missing") + R"(' failed: it answered 404"})");
    EXPECT_TRUE(nothing_left());
}

TEST_F(RemoteTransfers, RefusedWebhooksAndDownloadsAre400BeforeAnythingIsSent) {
    ASSERT_TRUE(m_server->ready());
    // The refused URLs use the peer's own port, so that only their host can be the reason for the
    // refusal.
    const std::string port = std::to_string(m_peer.port());
    const std::string doc = file_form("c.odt", "c");
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string error;
    };
    // localhost matches the pattern and is still refused for the address it resolves to, while the
    // literal address is allowed. An error URL is checked even when the main URL is fine. In the
    // raw string \r\n stays as backslash escapes, so curl sends one header line and the control
    // characters appear only when the JSON is decoded.
    const std::vector<Case> cases = {
        {{"-F", doc, "-H", "Gotenberg-Webhook-Url: http://127.0.0.2:" + port + "/r"},
         400,
         "does not match the allowed pattern"},
        {{"-F", doc, "-H", "Gotenberg-Webhook-Url: http://localhost:" + port + "/r"},
         400,
         "non-public address"},
        {{"-F", doc, "-H", "Gotenberg-Webhook-Url: " + m_peer.url("/r"), "-H",
          "Gotenberg-Webhook-Error-Url: http://localhost:" + port + "/e"},
         400,
         "non-public address"},
        {{"-F", doc, "-H", "Gotenberg-Webhook-Url: " + m_peer.url("/r"), "-H",
          R"(Gotenberg-Webhook-Extra-Http-Headers: {"X-A": "1\r\nX-Injected: 2"})"},
         400,
         "control character"},
        {{"-F", doc, "-H", "Gotenberg-Webhook-Url: " + m_peer.url("/r"), "-H",
          "Gotenberg-Webhook-Events-Url: " + m_peer.url("/events")},
         400,
         "header 'Gotenberg-Webhook-Events-Url' is not implemented by this server"},
        {{"-F", R"(downloadFrom=[{"url": "http://localhost:)" + port + R"(/doc/a.odt"}])"},
         400,
         "non-public address"},
        {{"-F", R"(downloadFrom=[{"url": "http://10.0.0.1:)" + port + R"(/doc/a.odt"}])"},
         400,
         "does not match the allowed pattern"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = post(c.arguments);
        EXPECT_EQ(answer.code, c.code) << c.error << ": " << answer.body;
        EXPECT_TRUE(contains(answer.body, c.error)) << c.error << ": " << answer.body;
    }
    // Checked once after the loop, so it covers every case: not even the allowed URL of a request
    // that was refused for something else was contacted.
    EXPECT_TRUE(m_peer.requests().empty());
    EXPECT_TRUE(nothing_left());
}

TEST_F(RemoteTransfers, DownloadedDocumentsConvertWithUploadsAndTheirHeaders) {
    ASSERT_TRUE(m_server->ready());
    const HttpAnswer answer =
        post({"-F", file_form("d.odt", "uploaded"), "-F",
              "downloadFrom=[{\"url\": \"" + m_peer.url("/doc/report") +
                  "\", \"extraHttpHeaders\": {\"X-Auth\": \"a\"}}, {\"url\": \"" +
                  m_peer.url("/doc/sheet.ods?v=2") + "\"}]"});
    ASSERT_EQ(answer.code, 200) << answer.body;
    const fs::path archive = m_scratch / "answer.zip";
    write_file(archive, answer.body);
    // "report" is named by the Content-Disposition header, "sheet" by the URL's path without its
    // "?v=2".
    EXPECT_EQ(zip_names(archive), (std::vector<std::string>{"d.pdf", "report.pdf", "sheet.pdf"}));
    const std::vector<LoopbackPeer::Request> fetched = m_peer.requests();
    ASSERT_EQ(fetched.size(), 2U);
    EXPECT_EQ(fetched[0].method, "GET");
    EXPECT_EQ(fetched[0].headers.at("x-auth"), "a");
    EXPECT_EQ(fetched[1].target, "/doc/sheet.ods?v=2");
    // Extra headers belong to their own entry of the list: X-Auth was given for the first document
    // and must not reach the second.
    EXPECT_EQ(fetched[1].headers.count("x-auth"), 0U);

    // With a single document the answer is the PDF itself, not an archive, so its name is read
    // from the answer's header.
    const HttpAnswer one =
        post({"-F", "downloadFrom=[{\"url\": \"" + m_peer.url("/doc/report") + "\"}]"});
    ASSERT_EQ(one.code, 200) << one.body;
    EXPECT_TRUE(contains(one.header("Content-Disposition"), "report.pdf"));
    EXPECT_TRUE(contains(one.body, "extension=.odt\nremote doc"));
    EXPECT_TRUE(nothing_left());
}

TEST_F(RemoteTransfers, ADownloadIsBoundedInSizeTimeAndWhereItIsRedirected) {
    ASSERT_TRUE(m_server->ready());
    struct Case {
        std::string path;
        int code;
        std::string error;
    };
    // No webhook is asked for, so the failure is the direct answer. The peer's 404 becomes a 400,
    // while a document that is too large keeps its own status, 413.
    const Case cases[] = {
        {"/away", 400, "redirected to a refused URL"},
        {"/large.odt", 413, "larger than the server takes"},
        {"/slow.odt", 400, "did not come in time"},
        {"/missing", 400, "it answered"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer =
            post({"-F", "downloadFrom=[{\"url\": \"" + m_peer.url(c.path) + "\"}]"});
        EXPECT_EQ(answer.code, c.code) << c.path << ": " << answer.body;
        EXPECT_TRUE(contains(answer.body, c.error)) << c.path << ": " << answer.body;
    }
    EXPECT_TRUE(nothing_left());
}

TEST_F(RemoteTransfers, VersionSixsWebhookFieldDeliversWithItsHeadersAlsoFromItsClient) {
    ASSERT_TRUE(m_server->ready());
    const HttpAnswer accepted =
        post({"-F", file_form("e.odt", "six"), "-F", "webhookURL=" + m_peer.url("/six"), "-F",
              "webhookURLTimeout=20", "-H", "Gotenberg-Webhookurl-X-Six: 6"},
             "/convert/office");
    // This route accepts a webhook with 200 and an empty body, where the other route answers 204.
    EXPECT_EQ(accepted.code, 200) << accepted.body;
    EXPECT_EQ(accepted.body, "");
    ASSERT_TRUE(m_peer.wait_for_requests(1));
    const LoopbackPeer::Request delivered = m_peer.requests().at(0);
    EXPECT_EQ(delivered.method, "POST");
    EXPECT_EQ(delivered.target, "/six");
    // The prefix "Gotenberg-Webhookurl-" is taken off and the rest becomes the header:
    // "Gotenberg-Webhookurl-X-Six: 6" arrives as "X-Six: 6".
    EXPECT_EQ(delivered.headers.at("x-six"), "6");
    EXPECT_TRUE(contains(delivered.body, "six"));

    // The same through version 6's client library, unchanged.
    ASSERT_TRUE(fs::exists(kClientDir / "node_modules" / "gotenberg-js-client" / "package.json"))
        << "gotenberg-js-client is missing: scripts/setup installs it";
    write_file(m_scratch / "js.odt", "from the js client");
    const RunResult client =
        run({"node", (kClientDir / "office6.js").string(), m_server->url(""),
             (m_scratch / "js-answer.pdf").string(), "--webhook", m_peer.url("/js"), "20",
             "--webhook-header", "X-Js", "yes", (m_scratch / "js.odt").string()});
    ASSERT_EQ(client.status, 0) << client.err;
    ASSERT_TRUE(m_peer.wait_for_requests(2));
    // Index 1, because the delivery to /six is still the first entry of the record.
    const LoopbackPeer::Request from_js = m_peer.requests().at(1);
    EXPECT_EQ(from_js.target, "/js");
    EXPECT_EQ(from_js.headers.at("x-js"), "yes");
    EXPECT_TRUE(contains(from_js.body, "from the js client"));

    const HttpAnswer refused = post(
        {"-F", file_form("f.odt", "x"), "-F", "webhookURL=http://10.0.0.1/six"}, "/convert/office");
    EXPECT_EQ(refused.code, 400);
    EXPECT_TRUE(contains(refused.body, "\"message\": \"URL 'http://10.0.0.1/six' does not match"))
        << refused.body;
    EXPECT_TRUE(nothing_left());
}

TEST_F(RemoteTransfers, AnUndeliverableResultIsTriedThreeTimesAndLoggedInOneLine) {
    ASSERT_TRUE(m_server->ready());
    const HttpAnswer accepted = post({"-F", file_form("h.odt", "h"), "-H",
                                      "Gotenberg-Webhook-Url: " + m_peer.url("/broken"), "-H",
                                      "Gotenberg-Trace: trace-broken"});
    EXPECT_EQ(accepted.code, 204) << accepted.body;
    // This conversion fails and the request names no error URL, so the log is the only place where
    // the error can show. The trace value ties the log line to the request.
    const HttpAnswer unreported = post({"-F", file_form("fail-i.odt", "i"), "-H",
                                        "Gotenberg-Webhook-Url: " + m_peer.url("/result"), "-H",
                                        "Gotenberg-Trace: trace-unreported"});
    EXPECT_EQ(unreported.code, 204) << unreported.body;
    ASSERT_TRUE(m_peer.wait_for_requests(3));
    ASSERT_TRUE(nothing_left());
    // Exact only because the work has ended by now: three tries at /broken, no fourth, and nothing
    // sent to /result for the failed conversion.
    EXPECT_EQ(m_peer.requests().size(), 3U);
    // The log is read after the process has ended, so that all its error output has been
    // collected.
    kill(m_server->pid(), SIGTERM);
    const RunResult ended = m_server->process().finish();
    // The match runs from the prefix to the newline, so a message broken over two lines would
    // fail.
    EXPECT_TRUE(contains(ended.err,
                         "Pravel [server] request trace-broken: the webhook was not "
                         "delivered: URL '" +
                             m_peer.url("/broken") + "': it answered 500\n"))
        << ended.err;
    EXPECT_TRUE(contains(ended.err,
                         "Pravel [server] request trace-unreported: the webhook was "
                         "not delivered: no error URL was given for its error (400, "
                         "'fail-i.odt' is password-protected)\n"))
        << ended.err;
}

// That API's client library sends the webhook headers and the downloadFrom field itself.
TEST_F(RemoteTransfers, ChromiumlysWebhookAndDownloadOptionsWork) {
    ASSERT_TRUE(m_server->ready());
    ASSERT_TRUE(fs::exists(kClientDir / "node_modules" / "chromiumly" / "package.json"))
        << "chromiumly is missing: scripts/setup installs it";
    const fs::path out = m_scratch / "out";
    fs::create_directories(out);
    write_file(m_scratch / "g.odt", "chromiumly's");
    // The pieces join into one JSON object whose "webhook" member holds both URLs, the method and
    // a nested object of extra headers; the closing braces are in the last piece.
    const std::string webhook = R"({"webhook": {"webhookUrl": ")" + m_peer.url("/lib") +
                                R"(", "webhookErrorUrl": ")" + m_peer.url("/lib-error") +
                                R"(", "webhookMethod": "PATCH", "webhookExtraHttpHeaders": )"
                                R"({"X-Lib": "yes"}}})";
    const RunResult sent =
        run({"node", (kClientDir / "convert.js").string(), m_server->url(""), out.string(),
             "--options", webhook, (m_scratch / "g.odt").string()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(m_peer.wait_for_requests(1));
    const LoopbackPeer::Request delivered = m_peer.requests().at(0);
    EXPECT_EQ(delivered.method, "PATCH");
    EXPECT_EQ(delivered.target, "/lib");
    EXPECT_EQ(delivered.headers.at("x-lib"), "yes");
    EXPECT_TRUE(contains(delivered.body, "chromiumly's"));

    const std::string download =
        R"({"downloadFrom": {"url": ")" + m_peer.url("/doc/remote.docx") + R"("}})";
    // No file is passed, so the merged PDF can hold only what the server downloaded. The option is
    // a single object here, where the hand-written fields above are lists.
    const RunResult fetched = run({"node", (kClientDir / "convert.js").string(), m_server->url(""),
                                   out.string(), "--merge", "--options", download});
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_TRUE(contains(read_file(out / "merged.pdf"), "bytes of remote.docx"));
    EXPECT_TRUE(nothing_left());
}

}  // namespace
}  // namespace pravel::test
