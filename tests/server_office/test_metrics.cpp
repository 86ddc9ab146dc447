#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "server/metrics_page.h"
#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// How long the service's counters may take to show what its offices did.
constexpr std::chrono::seconds kBound{120};

// GET /metrics after real conversions with the real office: the page parses as Prometheus'
// text format, and its numbers are what the requests did.
TEST(ServiceMetricsServed, CountWhatRealConversionsDid) {
    const ScratchDir scratch;
    // One office, replaced after each document: the replacements show as recycles.
    RunningServer server(scratch, {"--jobs", "1", "--recycle", "1"}, PRAVEL_SERVER_BINARY);
    ASSERT_TRUE(server.ready()) << server.process().error_text();
    const auto metrics = [&] {
        const HttpAnswer answer = curl(scratch, server.url("/metrics"), {});
        EXPECT_EQ(answer.code, 200);
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        MetricsPage page = read_metrics_page(answer.body);
        EXPECT_EQ(page.faults, std::vector<std::string>{}) << answer.body;
        return page;
    };

    EXPECT_EQ(curl(scratch, server.url("/convert"),
                   {"-F", "files=@" + (kCorpus / "rtf-japanese.rtf").string()})
                  .code,
              200);
    EXPECT_EQ(curl(scratch, server.url("/forms/libreoffice/convert"),
                   {"-F", "files=@" + (kCorpus / "bad-encrypted-password-tika.docx").string()})
                  .code,
              400);
    EXPECT_EQ(curl(scratch, server.url("/convert"),
                   {"-F", "level=PDFX", "-F", "files=@" + (kCorpus / "rtf-japanese.rtf").string()})
                  .code,
              400);
    EXPECT_EQ(curl(scratch, server.url("/no/such/route/1"), {}).code, 404);
    EXPECT_EQ(curl(scratch, server.url("/no/such/route/2"), {}).code, 404);

    const MetricsPage page = metrics();
    EXPECT_EQ(page.value(R"(pravel_requests_total{method="POST",route="/convert",status="200"})"),
              1);
    EXPECT_EQ(page.value(R"(pravel_requests_total{method="POST",route="/convert",status="400"})"),
              1);
    EXPECT_EQ(
        page.value(
            R"(pravel_requests_total{method="POST",route="/forms/libreoffice/convert",status="400"})"),
        1);
    EXPECT_EQ(page.value(R"(pravel_requests_total{method="GET",route="other",status="404"})"), 2);
    EXPECT_EQ(page.value("pravel_documents_converted_total"), 1);
    EXPECT_EQ(page.value(R"(pravel_documents_failed_total{cause="password"})"), 1);
    // Two requests reached the offices; the one refused for its field did not.
    EXPECT_EQ(page.value("pravel_conversion_seconds_count"), 2);
    EXPECT_EQ(page.value(R"(pravel_conversion_seconds_bucket{le="+Inf"})"), 2);
    EXPECT_GT(page.value("pravel_conversion_seconds_sum"), 0);
    // Replaced after the converted document (a recycle) and after the failed one (not one).
    EXPECT_EQ(page.value("pravel_office_recycles_total"), 1);
    EXPECT_GE(page.value("pravel_office_starts_total"), 2);
    EXPECT_EQ(page.value("pravel_office_crashes_total"), 0);
    EXPECT_EQ(page.value("pravel_queue_length"), 0);
    EXPECT_EQ(page.value("pravel_offices_busy"), 0);

    // An office killed while it waits is a crash, and its replacement one more start.
    const auto offices = [&] {
        std::vector<int> found;
        for (const int pid : live_processes_with_argument_containing(server.tmp().string())) {
            for (const int office : live_processes_named("soffice.bin")) {
                if (pid == office) found.push_back(pid);
            }
        }
        return found;
    };
    ASSERT_TRUE(eventually(
        [&] {
            return read_metrics_page(curl(scratch, server.url("/metrics"), {}).body)
                           .value("pravel_office_starts_total") == 3 &&
                   offices().size() == 1;
        },
        kBound));
    kill(offices().front(), SIGKILL);
    EXPECT_TRUE(eventually(
        [&] {
            const MetricsPage now =
                read_metrics_page(curl(scratch, server.url("/metrics"), {}).body);
            return now.value("pravel_office_crashes_total") == 1 &&
                   now.value("pravel_office_starts_total") == 4;
        },
        kBound));
    EXPECT_GE(
        metrics().value(R"(pravel_requests_total{method="GET",route="/metrics",status="200"})"), 2);

    kill(server.pid(), SIGTERM);
    const RunResult ended = server.process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
}

}  // namespace
}  // namespace pravel::test
