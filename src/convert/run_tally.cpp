/*
 * Keeps the score of a run that continues past failed documents and prints it as one closing line
 * on stderr.
 */
#include "convert/run_tally.h"

#include <iostream>

#include "trace/trace.h"

namespace pravel {

void RunTally::add_failed(const std::string& input, int status) {
    // Later failures leave the status alone: 10 followed by 24 stays 10.
    if (m_status == 0) m_status = status;
    m_failed.push_back(input);
}

void RunTally::print_summary() const {
    const std::size_t total = static_cast<std::size_t>(m_converted) + m_failed.size();
    std::string line = "converted " + std::to_string(m_converted) + " of " + std::to_string(total);
    for (std::size_t i = 0; i < m_failed.size(); ++i) {
        line += (i == 0 ? "; failed: " : ", ") + m_failed[i];
    }
    std::cerr << kConvertTag << line << std::endl;
}

}  // namespace pravel
