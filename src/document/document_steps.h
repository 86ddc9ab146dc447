#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/conversion_options.h"
#include "document/document_report.h"
#include "document/font_check.h"
#include "document/output_placement.h"

namespace pravel {

// The steps every document goes through, however its office is run: the checks before an office
// gets it, the verdict on the temporary PDF the office left, and the placement. The checks and the
// verdict return their lines (tagged, each with its newline) for the caller to print where the
// document's place in the run comes; the placement prints, since it runs at that place.

struct DocumentCheck {
    OutputName name;
    std::string refusal;  // why the document is not converted; empty when it may be
    [[nodiscard]] bool passed() const { return refusal.empty(); }
};

// The input is readable, a regular file and no directory, its bytes pass the content checks
// (document/document_checks.h), its output folder can take the PDF and its output name can be
// written (never onto one of `names`). Throws PravelException: 21 for an input that is missing
// or unreadable, 10 for an output directory that cannot be made.
[[nodiscard]] DocumentCheck check_document(const ConversionOptions& options,
                                           const std::string& input, const RunNames& names);

struct PdfVerdict {
    bool complete = false;  // the office left a whole PDF: the document is converted
    std::string lines;      // when not complete: the reason, and what became of the PDF
    std::string cause;      // when not complete: failure_cause's word
};

// Judges the temporary PDF the office was to write for `report.input`; an incomplete one is
// removed, since a truncated PDF must not pass for a converted document.
[[nodiscard]] PdfVerdict judge_temporary_pdf(const OfficeRunReport& report,
                                             const std::filesystem::path& temporary_pdf);

// The font check, the level check and the move to the document's name (recorded in `names`).
// A font the document names that is not installed gives one line; with --strict-fonts it also
// refuses the document (cause "font-replaced"). A refused file is left to the temporary PDF's
// owner to remove.
struct Placement {
    std::optional<std::filesystem::path> written;  // nothing when refused or the move failed
    // Tagged, each with its newline: the level check's, or the --strict-fonts refusal (which
    // begins with fonts_line); a failed move prints its own line.
    std::string lines;
    std::string fonts_line;  // the fonts replaced, when there are any
    std::string cause;       // when not written: "font-replaced", "level" or "not-placed"
    std::vector<ReplacedFont> replaced_fonts;
};

// For a caller that tells the outcome itself: the lines come back rather than going to
// std::cerr. The line that tells the path written is the caller's.
[[nodiscard]] Placement place_document_returning_lines(const ConversionOptions& options,
                                                       const std::string& input,
                                                       const OutputName& name,
                                                       const std::filesystem::path& temporary_pdf,
                                                       RunNames& names);

// The same, printing fonts_line and the lines on std::cerr as the steps run (the Placement's
// lines are then empty, except those of a --strict-fonts refusal, which are the caller's to
// tell).
[[nodiscard]] Placement place_document(const ConversionOptions& options, const std::string& input,
                                       const OutputName& name,
                                       const std::filesystem::path& temporary_pdf, RunNames& names);

}  // namespace pravel
