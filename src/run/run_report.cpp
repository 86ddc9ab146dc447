#include "run/run_report.h"

#include <iostream>

#include "document/document_report.h"
#include "trace/trace.h"

namespace pravel {

void PrintingReporter::document_done(const DocumentOutcome& outcome, const std::string& counter) {
    std::cerr << outcome.lines << std::flush;
    if (outcome.placed) {
        std::cerr << kConvertTag << counter << written_line(outcome.input, *outcome.placed)
                  << std::endl;
    }
}

}  // namespace pravel
