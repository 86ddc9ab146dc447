#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "document/level_verdict.h"
#include "settings/document_settings.h"
#include "trace/failure.h"

namespace pravel {

// Where a PDF about to be placed was made: by an office of this run, or by a server whose answer
// it is (the server has already changed and judged it, so nothing is done to it twice).
enum class PdfOrigin { office, server };

// What becomes of a PDF that fails its level: not placed, or placed all the same with the
// document failed (--keep-failed).
enum class FailedVerdict { refused, kept };

// The office's PDF once it is ready to be placed. Failed (status 10, the cause and a line naming
// the input) when a step refused it; `lines` also holds what a step noted on a file it let pass.
struct FinishedPdf : Failure {
    // The files to place, in order: the temporary PDF itself unless a step made others from it.
    std::vector<std::filesystem::path> parts;
    // The verdict against each profile of the level, when one was made.
    std::vector<ProfileVerdict> verdicts;
    // A failed verdict that `FailedVerdict::kept` let through: the parts are placed and the
    // document counts with this failure (status 10, its cause, line and reason). Not failed
    // otherwise.
    Failure kept_failure;
};

// The steps between the office's export and the placement, always in this order, each a
// function of its own: the mends of what the office writes wrong and that can be mended without
// re-rendering; the changes the settings ask for that keep the level (metadata, attachments,
// Factur-X, flatten, rotate); the verdict against the level asked; the changes a verdict cannot
// be made after (encryption, split). A PDF from a server goes through none of them.
[[nodiscard]] FinishedPdf finish_pdf(const DocumentSettings& settings, const std::string& input,
                                     const std::filesystem::path& temporary_pdf, PdfOrigin origin,
                                     FailedVerdict failed = FailedVerdict::refused);

}  // namespace pravel
