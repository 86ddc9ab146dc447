/*
 * Turns the ways a document can end into one DocumentOutcome record and prints such records on
 * stderr. A document without a complete PDF goes through failed_outcome(), one that reached the
 * placement through placed_outcome(). PrintingReporter then tells what went wrong first and names
 * each path placed after it.
 */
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
    DocumentOutcome outcome;
    outcome.input = input;
    outcome.status = status;
    outcome.cause = std::move(cause);
    outcome.lines = std::move(lines);
    outcome.reason = std::move(reason);
    return outcome;
}

DocumentOutcome unconverted_outcome(const std::string& input, const PdfVerdict& verdict,
                                    std::string lines) {
    return failed_outcome(input, verdict.status, verdict.cause, std::move(lines), verdict.reason);
}

DocumentOutcome placed_outcome(const std::string& input, Placement placement) {
    DocumentOutcome outcome;
    // Moves only the Failure base, so written, parts_written and the other members are still
    // intact for the moves below.
    static_cast<Failure&>(outcome) = std::move(placement);
    // A PDF that was placed in spite of a failure keeps the cause of that failure.
    if (placement.written && !placement.failed()) outcome.cause = "converted";
    outcome.input = input;
    outcome.placed = std::move(placement.written);
    outcome.parts_placed = std::move(placement.parts_written);
    outcome.replaced_fonts = std::move(placement.replaced_fonts);
    outcome.verdicts = std::move(placement.verdicts);
    return outcome;
}

void PrintingReporter::document_done(const DocumentOutcome& outcome, const std::string& counter) {
    const DocumentTelling telling(outcome.placed ? PdfPlaced::yes : PdfPlaced::no);
    // Even with results only, a failure that has no reason prints its lines, so that it does not
    // pass silently.
    if (m_lines == ReportedLines::all || outcome.placed || outcome.reason.empty()) {
        std::cerr << outcome.lines << std::flush;
    } else {
        // The reason is not empty in this branch, so back() is valid.
        const bool ended = outcome.reason.back() == '\n';
        std::cerr << outcome.reason << (ended ? "" : "\n") << std::flush;
    }
    if (outcome.placed && outcome.parts_placed.size() > 1) {
        for (const std::filesystem::path& part : outcome.parts_placed) {
            std::cerr << kConvertTag << counter << written_line(outcome.input, part) << "\n";
        }
        std::cerr << std::flush;
    } else if (outcome.placed) {
        std::cerr << kConvertTag << counter << written_line(outcome.input, *outcome.placed)
                  << std::endl;
    }
}

void print_closing_line(const std::string& line) { std::cerr << line << std::endl; }

}  // namespace pravel
