#include "run/run_report.h"

#include <iostream>

#include "document/document_report.h"
#include "document/macro_protocol.h"
#include "run/progress_line.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {

DocumentOutcome failed_outcome(const std::string& input, int status, std::string cause,
                               std::string lines, std::string reason) {
    return DocumentOutcome{
        input, status, std::move(cause), std::move(lines), std::nullopt, std::move(reason), {}};
}

DocumentOutcome unconverted_outcome(const std::string& input, const PdfVerdict& verdict,
                                    std::string lines) {
    // A full temporary folder is a fault of where the run writes, as a profile that cannot be
    // written is, not of the document.
    const int status = verdict.cause == kResultNoSpace ? kExitProfileNotWritable : kExitNoPdf;
    return failed_outcome(input, status, verdict.cause, std::move(lines), verdict.reason);
}

DocumentOutcome placed_outcome(const std::string& input, Placement placement) {
    if (!placement.written) {
        DocumentOutcome outcome =
            failed_outcome(input, kExitNoPdf, std::move(placement.cause),
                           std::move(placement.lines), std::move(placement.reason));
        outcome.replaced_fonts = std::move(placement.replaced_fonts);
        return outcome;
    }
    return DocumentOutcome{input,
                           kExitSuccess,
                           "converted",
                           std::move(placement.lines),
                           std::move(placement.written),
                           "",
                           std::move(placement.replaced_fonts)};
}

void PrintingReporter::document_done(const DocumentOutcome& outcome, const std::string& counter) {
    const DocumentTelling telling(outcome.placed ? PdfPlaced::yes : PdfPlaced::no);
    if (m_lines == ReportedLines::all || outcome.placed || outcome.reason.empty()) {
        std::cerr << outcome.lines << std::flush;
    } else {
        const bool ended = outcome.reason.back() == '\n';
        std::cerr << outcome.reason << (ended ? "" : "\n") << std::flush;
    }
    if (outcome.placed) {
        std::cerr << kConvertTag << counter << written_line(outcome.input, *outcome.placed)
                  << std::endl;
    }
}

void print_closing_line(const std::string& line) { std::cerr << line << std::endl; }

}  // namespace pravel
