#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/document_steps.h"
#include "document/font_check.h"
#include "trace/failure.h"

namespace pravel {

// What became of one document of a run: the record a caller of the pipeline gets, from which
// the command line prints its lines. As a Failure: `status` is the exit status the document
// counts with (0 converted, else why not); `cause` "converted", or the cause word: "refused" (a
// check before any office), "input" (an input that cannot be read), the verdict's word
// (document/document_report.h failure_cause), "font-replaced" (--strict-fonts refused a replaced
// font), "no-structure-tree" (the level check refused a PDF/UA file the office wrote without
// one), "not-placed" (the level check refused it otherwise, or the move failed) or "no-office";
// `lines` the tagged lines that tell the failure (each with its newline), for a converted
// document only, with --trace, what its placement noted; `reason` the one of `lines` that says
// why, without the lines about the run's own files (the temporary PDF, the office's output),
// empty when no such line is known.
struct DocumentOutcome : Failure {
    std::string input;                            // as the caller named it
    std::optional<std::filesystem::path> placed;  // the PDF's path once placed
    // The fonts the document names that are not installed, with what replaced them (also when
    // the document failed after its conversion).
    std::vector<ReplacedFont> replaced_fonts;
    // The office that converted it, when that is another machine's (a server's answer names it;
    // empty when the answer did not); nothing for this machine's own office.
    std::optional<std::string> office_version = std::nullopt;
    // The verdict against each profile of the level, when one was made (also on a PDF that
    // failed it).
    std::vector<ProfileVerdict> verdicts = {};
    // Every path placed, in order: `placed` alone, or the parts of a split PDF (the first of
    // them also in `placed`).
    std::vector<std::filesystem::path> parts_placed = {};
};

// A document that gives no PDF, with `lines` telling it and `reason` among them.
[[nodiscard]] DocumentOutcome failed_outcome(const std::string& input, int status,
                                             std::string cause, std::string lines,
                                             std::string reason);

// A document the office left without a complete PDF: the verdict's status, cause and reason,
// with `lines` telling it (the verdict's, with whatever else the office start adds).
[[nodiscard]] DocumentOutcome unconverted_outcome(const std::string& input,
                                                  const PdfVerdict& verdict, std::string lines);

// A document whose complete PDF has been through the placement: converted with the path
// written and the placement's lines, or status 10 with its cause, lines and reason (also with
// the path, for a PDF that --keep-failed placed though it fails its level).
[[nodiscard]] DocumentOutcome placed_outcome(const std::string& input, Placement placement);

// Receives each document's outcome at its place in the run (command-line order), and tells
// the user, or whoever called, about it.
class RunReporter {
  public:
    virtual ~RunReporter() = default;
    // `counter` is empty, or e.g. "3/20 " with --jobs.
    virtual void document_done(const DocumentOutcome& outcome, const std::string& counter) = 0;
};

// Which of a document's lines the command line prints.
enum class ReportedLines {
    all,      // every line of the outcome
    results,  // --quiet: of a failure, only its reason
};

// The command line's reporter: the failure lines, then "counter input -> written", on stderr;
// each document is counted for the line after an interrupt (run/progress_line.h).
class PrintingReporter : public RunReporter {
  public:
    explicit PrintingReporter(ReportedLines lines = ReportedLines::all) : m_lines(lines) {}
    void document_done(const DocumentOutcome& outcome, const std::string& counter) override;

  private:
    ReportedLines m_lines;
};

// The command line's closing line of a run that kept going (run/run_tally.h summary_line), on
// stderr with its newline.
void print_closing_line(const std::string& line);

}  // namespace pravel
