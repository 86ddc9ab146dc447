#pragma once

#include <map>
#include <string>
#include <vector>

namespace pravel::test {

// A page in Prometheus' text exposition format, read strictly: each sample line is
// `name{label="value",...} number`, each family has one # HELP and one # TYPE line before its
// samples. Whatever does not follow the format, or Prometheus' naming conventions as this
// program uses them (the `pravel_` prefix, `_total` exactly on counters, `_seconds` in base
// units), is listed in `faults`.
struct MetricsPage {
    std::map<std::string, double> samples;     // by the sample's whole name with labels
    std::map<std::string, std::string> types;  // family name -> counter, gauge, histogram
    std::vector<std::string> faults;

    // The sample's value; -1 when the page has no such sample.
    [[nodiscard]] double value(const std::string& series) const;
};

[[nodiscard]] MetricsPage read_metrics_page(const std::string& page);

}  // namespace pravel::test
