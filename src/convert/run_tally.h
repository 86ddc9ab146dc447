#pragma once

#include <string>
#include <vector>

namespace pravel {

// What a --keep-going run has done so far: which documents converted and which failed, in
// command-line order.
class RunTally {
  public:
    void add_converted() { ++m_converted; }
    void add_failed(const std::string& input, int status);

    // 0 when nothing failed, else the status of the first failure recorded.
    [[nodiscard]] int status() const { return m_status; }

    // The closing line, e.g. "Pravel [convert] converted 18 of 20; failed: a.docx, b.xls".
    void print_summary() const;

  private:
    int m_converted = 0;
    int m_status = 0;
    std::vector<std::string> m_failed;
};

}  // namespace pravel
