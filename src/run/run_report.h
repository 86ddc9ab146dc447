#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/font_check.h"

namespace pravel {

// What became of one document of a run: the record a caller of the pipeline gets, from which
// the command line prints its lines.
struct DocumentOutcome {
    std::string input;  // as the caller named it
    int status = 0;     // the exit status the document counts with: 0 converted, else why not
    // "converted", or the cause word: "refused" (a check before any office), "input" (an input
    // that cannot be read), the verdict's word (document/document_report.h failure_cause),
    // "font-replaced" (--strict-fonts refused a replaced font), "not-placed" (the level check or
    // the move refused it) or "no-office".
    std::string cause;
    std::string lines;  // the tagged lines that tell the failure (each with its newline)
    std::optional<std::filesystem::path> placed;  // the PDF's path once placed
    // The fonts the document names that are not installed, with what replaced them (also when
    // the document failed after its conversion).
    std::vector<ReplacedFont> replaced_fonts;
};

// Receives each document's outcome at its place in the run (command-line order), and tells
// the user, or whoever called, about it.
class RunReporter {
  public:
    virtual ~RunReporter() = default;
    // `counter` is empty, or e.g. "3/20 " with --jobs.
    virtual void document_done(const DocumentOutcome& outcome, const std::string& counter) = 0;
};

// The command line's reporter: the failure lines, then "counter input -> written", on std::cerr.
class PrintingReporter : public RunReporter {
  public:
    void document_done(const DocumentOutcome& outcome, const std::string& counter) override;
};

}  // namespace pravel
