/*
 * Keeps the service's running totals behind one mutex and renders them as a text page. Each
 * counting method takes the lock, adds to the totals and returns; page() holds the same lock for
 * its whole run, so that the counters on one page belong to one moment. The offices' figures and
 * the queue length come in as arguments, read by the caller beforehand, and may be slightly older.
 */
#include "server/service_metrics.h"

#include <cstdio>
#include <sstream>

namespace pravel {

namespace {

// A cause word as a label value: the words are the pipeline's own, but one read from an office's
// result file is kept to a plain, short form all the same.
std::string cause_label(const std::string& cause) {
    std::string label;
    for (const char c : cause) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        // One character outside a-z, 0-9 and '-', or a 33rd character, turns the whole word into
        // "other". The label so needs no escaping: "Time out" gives "other", "time-out" stays.
        if (!plain || label.size() >= 32) return "other";
        label += c;
    }
    return label.empty() ? "unknown" : label;
}

std::string number(double value) {
    char text[32];
    // Six significant digits without trailing zeros: the bounds print as 0.05, 2.5 and 300, while
    // a sum of 1234567 is rounded to 1.23457e+06.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

void header(std::ostringstream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

void ServiceMetrics::count_request(const std::string& method, const std::string& route,
                                   int status) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A missing entry starts at zero on both map levels. The key holds the route first and the
    // method second, the order in which page() reads it back.
    ++m_requests[{route, method}][status];
}

void ServiceMetrics::observe_conversion(double seconds) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        // Buckets are cumulative: 7 seconds adds to the bounds 10, 30, 60, 120 and 300. 400
        // seconds adds to none of them and shows only in m_conversions.
        if (seconds <= kBuckets[i]) ++m_bucket_counts[i];
    }
    ++m_conversions;
    m_conversion_seconds += seconds;
}

void ServiceMetrics::count_document(const DocumentResult& result) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (result.kind == DocumentStatus::converted) {
        ++m_converted;
    } else {
        ++m_failed[cause_label(result.cause)];
    }
}

std::string ServiceMetrics::page(const DocumentConverter::OfficeCounts& offices,
                                 const DocumentConverter::Readiness& readiness,
                                 std::size_t queue_length) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::ostringstream out;
    header(out, "pravel_requests_total", "counter", "HTTP requests answered, by route and status.");
    // A series appears with its first count; before that, only the header lines are printed.
    for (const auto& [key, statuses] : m_requests) {
        for (const auto& [status, count] : statuses) {
            out << "pravel_requests_total{method=\"" << key.second << "\",route=\"" << key.first
                << "\",status=\"" << status << "\"} " << count << '\n';
        }
    }
    header(out, "pravel_conversion_seconds", "histogram",
           "Seconds from a request's documents entering the queue to their results.");
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        out << "pravel_conversion_seconds_bucket{le=\"" << number(kBuckets[i]) << "\"} "
            << m_bucket_counts[i] << '\n';
    }
    // The +Inf bucket and the count print the same counter, as the histogram format wants them
    // equal.
    out << "pravel_conversion_seconds_bucket{le=\"+Inf\"} " << m_conversions << '\n'
        << "pravel_conversion_seconds_sum " << number(m_conversion_seconds) << '\n'
        << "pravel_conversion_seconds_count " << m_conversions << '\n';
    header(out, "pravel_documents_converted_total", "counter", "Documents converted to PDF.");
    out << "pravel_documents_converted_total " << m_converted << '\n';
    header(out, "pravel_documents_failed_total", "counter",
           "Documents that gave no PDF, by cause.");
    for (const auto& [cause, count] : m_failed) {
        out << "pravel_documents_failed_total{cause=\"" << cause << "\"} " << count << '\n';
    }
    header(out, "pravel_office_starts_total", "counter", "Offices started.");
    out << "pravel_office_starts_total " << offices.starts << '\n';
    header(out, "pravel_office_recycles_total", "counter",
           "Offices replaced while healthy: after their number of documents or past the memory "
           "bound.");
    out << "pravel_office_recycles_total " << offices.recycles << '\n';
    header(out, "pravel_office_crashes_total", "counter", "Offices that ended by themselves.");
    out << "pravel_office_crashes_total " << offices.crashes << '\n';
    header(out, "pravel_queue_length", "gauge", "Requests waiting for an office.");
    out << "pravel_queue_length " << queue_length << '\n';
    header(out, "pravel_offices_busy", "gauge", "Offices converting a document.");
    out << "pravel_offices_busy " << readiness.busy << '\n';
    header(out, "pravel_offices_ready", "gauge", "Offices started and waiting for a document.");
    out << "pravel_offices_ready " << readiness.ready << '\n';
    return out.str();
}

}  // namespace pravel
