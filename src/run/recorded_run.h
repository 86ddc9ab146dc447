#pragma once

#include <memory>
#include <string>

#include "cli/conversion_options.h"
#include "common/file_descriptor.h"
#include "run/earlier_report.h"
#include "run/report_entry.h"

namespace pravel {

// A command line's run with its report (--report FILE) and its resumption (--resume FILE).
// Without either it is convert_documents as it always was. With --report every document's outcome
// is also written to the report, one JSON line per document in command-line order, each written
// whole by one write when the document is final, so that an interrupted run leaves the lines of
// the documents it finished. With --resume a document that the earlier report shows converted
// under the same settings, from the same bytes, into a PDF still there with the same bytes, is
// not converted again: one line says so, its entry is repeated in the new report, and its PDF
// counts as written by this run (no other document is written onto it). Neither is any PDF
// written onto the report or onto the earlier report, not even with -w.
class RecordedRun {
  public:
    // Reads the earlier report and creates (or empties) the report file, before any document is
    // converted. Throws PravelException (status 10, one tagged line) when the earlier report
    // cannot be read or is damaged or foreign, when both options name the same file, or when
    // the report cannot be written or is one of the inputs.
    explicit RecordedRun(const ConversionOptions& options);
    ~RecordedRun();
    RecordedRun(const RecordedRun&) = delete;
    RecordedRun& operator=(const RecordedRun&) = delete;

    // Converts the documents in `sandbox_dir`; the status of convert_documents, or 10 when the
    // run would end with 0 but a line of the report could not be written (after a line that
    // says so).
    [[nodiscard]] int convert(const std::string& sandbox_dir);

  private:
    const ConversionOptions& m_options;
    std::unique_ptr<EarlierReport> m_earlier;
    FileDescriptor m_report;
    ReportContext m_context;
};

}  // namespace pravel
