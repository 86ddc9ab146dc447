#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pravel {

enum class KeepGoing { no, yes };

// What a run has done so far: which documents converted and which failed, in command-line order.
class RunTally {
  public:
    // Records a document's status, in command-line order; the status that ends the run when this
    // one does: any failure without --keep-going, and no office to be found (35) always (that is
    // no failure of the document's own).
    [[nodiscard]] std::optional<int> record(const std::string& input, int status,
                                            KeepGoing keep_going);

    // The status of the whole run, after the command line's reporter wrote the closing line
    // when it kept going.
    [[nodiscard]] int finish(KeepGoing keep_going) const;

    void add_converted() { ++m_converted; }
    void add_failed(const std::string& input, int status);

    // 0 when nothing failed, else the status of the first failure recorded.
    [[nodiscard]] int status() const { return m_status; }

    // The closing line, without its newline, e.g.
    // "Pravel [convert] converted 18 of 20; failed: a.docx, b.xls".
    [[nodiscard]] std::string summary_line() const;

  private:
    int m_converted = 0;
    int m_status = 0;
    std::vector<std::string> m_failed;
};

}  // namespace pravel
