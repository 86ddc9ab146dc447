#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/conversion_options.h"
#include "document/document_report.h"
#include "document/finished_pdf.h"
#include "document/font_check.h"
#include "document/output_placement.h"
#include "trace/failure.h"

namespace pravel {

// The steps every document goes through, however its office is run: the checks before an office
// gets it, the verdict on the temporary PDF the office left, and the placement. They return the
// lines that tell a document's outcome (tagged, each with its newline) for the caller to tell where
// the document's place in the run comes; trace lines are printed as they happen.

// When refused, failed with status 10 and the cause "refused"; `lines` is the check's line
// (tagged, with its newline), `reason` that line without it.
struct DocumentCheck : Failure {
    OutputName name;
    [[nodiscard]] bool passed() const { return !failed(); }
};

// The input is readable, a regular file and no directory, its bytes pass the content checks
// (document/document_checks.h), its output folder can take the PDF and its output name can be
// written (never onto one of `names`). Throws PravelException: 21 for an input that is missing
// or unreadable, 10 for an output directory that cannot be made.
[[nodiscard]] DocumentCheck check_document(const ConversionOptions& options,
                                           const std::string& input, const RunNames& names);

// When not complete, failed: status 10 (24 when the temporary folder had no space for it),
// failure_cause's word, the reason's line alone (tagged, with its newline; empty when none is
// known) and as `lines` the reason and what became of the PDF.
struct PdfVerdict : Failure {
    bool complete = false;  // the office left a whole PDF: the document is converted
};

// Judges the temporary PDF the office was to write for `report.input`; an incomplete one is
// removed, since a truncated PDF must not pass for a converted document.
[[nodiscard]] PdfVerdict judge_temporary_pdf(const OfficeRunReport& report,
                                             const std::filesystem::path& temporary_pdf);

// `lines`, tagged, each with its newline: the fonts replaced, when there are any; when not
// written, why (the --strict-fonts refusal, the level check's or the move's line); with --trace,
// also the level check's note on a file it let pass, after the move's lines as the move comes
// first. When not written, failed with status 10 and the cause "font-replaced" (--strict-fonts),
// "no-structure-tree" (a PDF/UA file without one), else "not-placed"; `reason` is then the line
// of the level check or of --strict-fonts, which names the input, not the run's own files (the
// move's line names them), and empty for a failed move.
struct Placement : Failure {
    std::optional<std::filesystem::path> written;
    // Every path written, in order: `written` alone, or the parts of a split PDF, each placed
    // as `<stem>_<n>` of the document's name (the first of them also in `written`).
    std::vector<std::filesystem::path> parts_written;
    std::string fonts_line;  // the fonts replaced, when there are any (also within `lines`)
    std::vector<ReplacedFont> replaced_fonts;
    // The verdict against each profile of the level, when one was made.
    std::vector<ProfileVerdict> verdicts;
};

// The font check, the level check, the steps after the export (document/finished_pdf.h) for a PDF
// of `origin`, and the move to the document's name (recorded in `names`).
// The path written; nothing when --strict-fonts or the level check refused the file (left to the
// temporary PDF's owner to remove) or the move failed. A font the document names that is not
// installed gives one line. The line that tells the path written is the reporter's; the move's
// trace lines are printed as it goes.
// A PDF that fails its level is not placed, with status 10 and the cause "not-compliant"; with
// --keep-failed it is placed all the same, `written` set and the document still failed so.
// `known_fonts`: the fonts replaced as found where the PDF was made (a server's answer says
// them); without it they are read from the list the macro left beside the temporary PDF.
// `server_parts`: the parts of a PDF a server cut, placed in their order (`temporary_pdf` is
// then the first of them); empty: `temporary_pdf` is the one PDF.
[[nodiscard]] Placement place_document(
    const ConversionOptions& options, const std::string& input, const OutputName& name,
    const std::filesystem::path& temporary_pdf, RunNames& names, PdfOrigin origin,
    const std::optional<std::vector<ReplacedFont>>& known_fonts = std::nullopt,
    const std::vector<std::filesystem::path>& server_parts = {});

}  // namespace pravel
