/*
 * Feeds a ServiceMetrics object with known durations, requests and document results, renders its
 * page and reads the samples back through the test reader, so that expectations are written as
 * sample names and numbers instead of raw text. The counts must be recorded before page() is
 * called, while the office and queue figures are passed in at that moment. A second test gives the
 * reader broken pages, because an empty list of faults proves something only if the reader does
 * find faults.
 */
#include <gtest/gtest.h>

#include "server/metrics_page.h"
#include "server/service_metrics.h"

namespace pravel {
namespace {

using test::read_metrics_page;

// Sets only the two fields these tests vary; the others keep the defaults of DocumentResult.
DocumentResult result(DocumentStatus status, const std::string& cause) {
    DocumentResult made;
    made.kind = status;
    made.cause = cause;
    return made;
}

// The histogram's buckets are cumulative and end in +Inf as the count; a cause word that is not
// plain becomes "other", so that an office's output cannot make label values.
TEST(ServiceMetrics, PageFollowsTheExpositionFormat) {
    ServiceMetrics metrics;
    // One value falls within 0.05, two more within 0.5, one within 10, and 1000 lies beyond the
    // 300 bucket, so it shows up only in +Inf. Read cumulatively that gives 1, 3, 4, 4 and 5.
    for (const double seconds : {0.04, 0.3, 0.3, 7.0, 1000.0}) metrics.observe_conversion(seconds);
    metrics.count_request("POST", "/convert", 200);
    metrics.count_request("POST", "/convert", 200);
    metrics.count_request("GET", "other", 404);
    metrics.count_document(result(DocumentStatus::converted, "exported"));
    metrics.count_document(result(DocumentStatus::failed, "password"));
    // The quote and the brace in this cause would close the label early if they were written out
    // as they are.
    metrics.count_document(result(DocumentStatus::failed, "Bad\"}word"));
    metrics.count_document(result(DocumentStatus::timed_out, "timeout"));

    // The first three numbers come back as office starts, recycles and crashes, and the final 4 as
    // the queue length.
    const test::MetricsPage page = read_metrics_page(metrics.page({3, 1, 2}, {1, 1}, 4));
    EXPECT_EQ(page.faults, std::vector<std::string>{});
    EXPECT_EQ(page.value("pravel_conversion_seconds_bucket{le=\"0.05\"}"), 1);
    EXPECT_EQ(page.value("pravel_conversion_seconds_bucket{le=\"0.5\"}"), 3);
    EXPECT_EQ(page.value("pravel_conversion_seconds_bucket{le=\"10\"}"), 4);
    EXPECT_EQ(page.value("pravel_conversion_seconds_bucket{le=\"300\"}"), 4);
    EXPECT_EQ(page.value("pravel_conversion_seconds_bucket{le=\"+Inf\"}"), 5);
    EXPECT_EQ(page.value("pravel_conversion_seconds_count"), 5);
    // 0.04 + 0.3 + 0.3 + 7 + 1000 is 1007.64; a tolerance is used because binary fractions do not
    // add up exactly.
    EXPECT_NEAR(page.value("pravel_conversion_seconds_sum"), 1007.64, 1e-6);
    EXPECT_EQ(
        page.value("pravel_requests_total{method=\"POST\",route=\"/convert\",status=\"200\"}"), 2);
    EXPECT_EQ(page.value("pravel_requests_total{method=\"GET\",route=\"other\",status=\"404\"}"),
              1);
    EXPECT_EQ(page.value("pravel_documents_converted_total"), 1);
    EXPECT_EQ(page.value("pravel_documents_failed_total{cause=\"password\"}"), 1);
    EXPECT_EQ(page.value("pravel_documents_failed_total{cause=\"other\"}"), 1);
    // A timeout has its own status but is counted among the failed documents, told apart by its
    // cause.
    EXPECT_EQ(page.value("pravel_documents_failed_total{cause=\"timeout\"}"), 1);
    EXPECT_EQ(page.value("pravel_office_starts_total"), 3);
    EXPECT_EQ(page.value("pravel_office_recycles_total"), 1);
    EXPECT_EQ(page.value("pravel_office_crashes_total"), 2);
    EXPECT_EQ(page.value("pravel_queue_length"), 4);
    EXPECT_EQ(page.value("pravel_offices_busy"), 1);
    EXPECT_EQ(page.types.at("pravel_conversion_seconds"), "histogram");
}

// The reader the served page is checked with finds what breaks the format or the conventions.
TEST(ServiceMetrics, TheReaderOfThePageFindsWhatBreaksTheFormat) {
    // Each page breaks one rule: for example, the fourth lacks the closing brace of its labels,
    // and the fifth has a word where the number belongs.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pravel_up 1\n", "sample before its TYPE"},
        {"# HELP pravel_x x\n# TYPE pravel_x counter\npravel_x 1\n", "_total and counter"},
        {"# HELP other_total x\n# TYPE other_total counter\n", "no program prefix"},
        {"# HELP pravel_g x\n# TYPE pravel_g gauge\npravel_g{a=\"1\" 2\n", "not a sample line"},
        {"# HELP pravel_g x\n# TYPE pravel_g gauge\npravel_g one\n", "not a sample line"},
        {"# TYPE pravel_g gauge\n", "TYPE before HELP"},
    };
    for (const auto& [page, fault] : cases) {
        const test::MetricsPage read = read_metrics_page(page);
        // Stops the test here if nothing was found, since front() needs an element.
        ASSERT_FALSE(read.faults.empty()) << page;
        EXPECT_NE(read.faults.front().find(fault), std::string::npos) << read.faults.front();
    }
}

}  // namespace
}  // namespace pravel
