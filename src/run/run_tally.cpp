/*
 * Counts the converted documents, collects the names of the failed ones and keeps the run's exit
 * status. record() takes each document's status and tells whether the run must stop; finish()
 * gives the status kept.
 */
#include "run/run_tally.h"

#include "run/run_report.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {

std::optional<int> RunTally::record(const std::string& input, int status, KeepGoing keep_going) {
    if (status == kExitSuccess) {
        add_converted();
        return std::nullopt;
    }
    // A status that ends the run is handed back unrecorded, so m_status and the closing line do
    // not include it.
    if (keep_going == KeepGoing::no || status == kExitNoOffice) return status;
    add_failed(input, status);
    return std::nullopt;
}

int RunTally::finish(KeepGoing keep_going) const {
    if (keep_going == KeepGoing::yes) print_closing_line(summary_line());
    return m_status;
}

void RunTally::add_failed(const std::string& input, int status) {
    // The first failure wins: 10 followed by 20 leaves 10.
    if (m_status == 0) m_status = status;
    m_failed.push_back(input);
}

std::string RunTally::summary_line() const {
    const std::size_t total = static_cast<std::size_t>(m_converted) + m_failed.size();
    std::string line = "converted " + std::to_string(m_converted) + " of " + std::to_string(total);
    for (std::size_t i = 0; i < m_failed.size(); ++i) {
        line += (i == 0 ? "; failed: " : ", ") + m_failed[i];
    }
    return kConvertTag + line;
}

}  // namespace pravel
