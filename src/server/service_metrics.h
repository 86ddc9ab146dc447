#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "server/document_converter.h"

namespace pravel {

// The service's counters since it started, and their page for GET /metrics in Prometheus' text
// exposition format (version 0.0.4). Names follow Prometheus' conventions: the program's prefix,
// base units (seconds), `_total` on counters. Safe to use from several threads at once.
class ServiceMetrics {
  public:
    // One answered request. `route` is a path the service serves, or "other" for any other
    // path, so that clients cannot make new series at will.
    void count_request(const std::string& method, const std::string& route, int status);
    // How long a request's documents took from entering the queue to their results.
    void observe_conversion(double seconds);
    // What became of one document; a failed one is counted by its cause word.
    void count_document(const DocumentResult& result);

    // The page: the counters above, with the offices' counts and the gauges of the moment.
    [[nodiscard]] std::string page(const DocumentConverter::OfficeCounts& offices,
                                   const DocumentConverter::Readiness& readiness,
                                   std::size_t queue_length) const;

    // The upper bounds of the conversion histogram's buckets, in seconds (+Inf comes last).
    static constexpr std::array<double, 12> kBuckets = {0.05, 0.1, 0.25, 0.5, 1,   2.5,
                                                        5,    10,  30,   60,  120, 300};

  private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::map<int, unsigned long long>> m_requests;
    std::array<unsigned long long, kBuckets.size()> m_bucket_counts{};
    unsigned long long m_conversions = 0;
    double m_conversion_seconds = 0;
    unsigned long long m_converted = 0;
    std::map<std::string, unsigned long long> m_failed;
};

}  // namespace pravel
