// Documents fetched by downloadFrom and results delivered to a webhook, with the real offices:
// the PDF that arrives at the receiver is the level asked for.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/pdf_check.h"
#include "server_http/http_test_support.h"
#include "support/loopback_peer.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

TEST(RemoteDocuments, AFetchedCorpusDocumentArrivesAtTheWebhookAsPdfA) {
    const ScratchDir scratch;
    // Serves the corpus under /files/; every other request is a delivery.
    LoopbackPeer peer([](const LoopbackPeer::Request& request) {
        const std::string prefix = "/files/";
        // rfind with start position 0 is a prefix test, so "/result" and "/error" get the default
        // reply, while "/files/a.docx" is cut to "a.docx" and looked up under kCorpus.
        if (request.target.rfind(prefix, 0) != 0) return LoopbackPeer::Reply{};
        return LoopbackPeer::Reply{
            200, {}, read_file(kCorpus / request.target.substr(prefix.size()))};
    });
    // The port is known once the peer exists, so the peer comes before the server. The dots are
    // escaped because the value is a regular expression, and one pattern serves both allow lists
    // since downloads and deliveries reach the same peer.
    const std::string pattern = R"(http://127\.0\.0\.1:)" + std::to_string(peer.port()) + "/.*";
    RunningServer server(scratch,
                         {"--jobs", "1", "--webhook-allow", pattern, "--download-allow", pattern},
                         PRAVEL_SERVER_BINARY);
    ASSERT_TRUE(server.ready());
    const std::string docx = "docx-toc-images-tables-hdrftr-tracked.docx";
    const HttpAnswer accepted =
        curl(scratch, server.url("/forms/libreoffice/convert"),
             {"--form", "downloadFrom=[{\"url\": \"" + peer.url("/files/" + docx) + "\"}]",
              "--form", "pdfa=PDF/A-2b", "-H", "Gotenberg-Webhook-Url: " + peer.url("/result"),
              "-H", "Gotenberg-Webhook-Error-Url: " + peer.url("/error")});
    ASSERT_EQ(accepted.code, 204) << accepted.body;
    // The 204 comes before the conversion is done, so the outcome has to be awaited at the peer.
    // Request 0 is the download and request 1 the delivery.
    ASSERT_TRUE(peer.wait_for_requests(2, 120));
    const LoopbackPeer::Request delivered = peer.requests().at(1);
    EXPECT_EQ(delivered.target, "/result");
    EXPECT_EQ(delivered.headers.at("content-type"), "application/pdf");
    const fs::path pdf = scratch / "delivered.pdf";
    write_file(pdf, delivered.body);
    EXPECT_EQ(level_shortfalls(pdf, Level::pdfa2b), "");

    const HttpAnswer locked = curl(
        scratch, server.url("/forms/libreoffice/convert"),
        {"--form", "downloadFrom=[{\"url\": \"" + peer.url("/files/bad-encrypted.odt") + "\"}]",
         "-H", "Gotenberg-Webhook-Url: " + peer.url("/result"), "-H",
         "Gotenberg-Webhook-Error-Url: " + peer.url("/error")});
    ASSERT_EQ(locked.code, 204) << locked.body;
    // The peer's list keeps growing, so the count includes the first job's two requests: index 2
    // is the second download and index 3 its delivery. Starting this job after the first was
    // delivered keeps those indexes fixed.
    ASSERT_TRUE(peer.wait_for_requests(4, 120));
    const LoopbackPeer::Request error = peer.requests().at(3);
    EXPECT_EQ(error.target, "/error");
    // The caller already had its 204, so the refusal's status travels inside the delivered body.
    EXPECT_NE(error.body.find("\"status\":400"), std::string::npos) << error.body;
    EXPECT_NE(error.body.find("bad-encrypted.odt"), std::string::npos) << error.body;
}

}  // namespace
}  // namespace pravel::test
