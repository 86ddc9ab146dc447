#include "document/document_steps.h"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "common/file_io.h"
#include "common/temp_files.h"
#include "document/document_checks.h"
#include "document/level_claims.h"
#include "document/macro_protocol.h"
#include "document/pdf_changes.h"
#include "document/temporary_pdf.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

DocumentCheck check_document(const ConversionOptions& options, const std::string& input,
                             const RunNames& names) {
    DocumentCheck check;
    check_input_file(input);
    check_files_to_embed(options);
    check.refusal = directory_refusal(input);
    if (check.passed()) check.refusal = regular_file_refusal(input);
    if (check.passed()) check.refusal = contents_refusal(options, input);
    if (check.passed()) {
        // Refused before the office spends its time on a PDF that could not take them.
        const std::string changes = pdf_changes_refusal(options, input);
        if (!changes.empty())
            check.refusal = std::string(kConvertTag) + "'" + input + "': " + changes + "\n";
    }
    if (!check.passed()) return check;
    check.name = choose_output_name(options, input);
    check.refusal =
        output_folder_refusal(check.name.directory, replaced_name(options, check.name, names));
    if (check.passed()) check.refusal = output_target_refusal(options, check.name, names);
    return check;
}

namespace {

// The temporary folder a user would free space in: the system's (TMPDIR), which holds the run's
// sandboxes, when the temporary PDF lies below it; else the folder of the PDF itself.
fs::path temporary_folder_of(const fs::path& temporary_pdf) {
    try {
        const fs::path system = fs::absolute(system_temporary_directory()).lexically_normal();
        const fs::path pdf = fs::absolute(temporary_pdf).lexically_normal();
        const auto [end, unused] =
            std::mismatch(system.begin(), system.end(), pdf.begin(), pdf.end());
        if (end == system.end()) return system_temporary_directory();
    } catch (const std::exception&) {
        // No system temporary folder to name: the PDF's own folder says where.
    }
    return temporary_pdf.parent_path();
}

}  // namespace

PdfVerdict judge_temporary_pdf(const OfficeRunReport& report, const fs::path& temporary_pdf) {
    PdfVerdict verdict;
    const bool exists = fs::exists(temporary_pdf);
    if (exists && is_complete_pdf(temporary_pdf)) {
        verdict.complete = true;
        return verdict;
    }
    verdict.cause = failure_cause(report);
    // A full temporary folder is a fault of where the run writes, as a profile that cannot be
    // written is, not of the document.
    verdict.status = verdict.cause == kResultNoSpace ? kExitProfileNotWritable : kExitNoPdf;
    verdict.reason = failure_reason_line(report, temporary_folder_of(temporary_pdf));
    verdict.lines =
        verdict.reason + kConvertTag +
        (exists ? "macro left an incomplete temporary " : "macro did not create temporary ") +
        temporary_pdf.string() + "\n";
    if (exists) {
        std::error_code ignored;
        fs::remove(temporary_pdf, ignored);
    }
    return verdict;
}

Placement place_document(const ConversionOptions& options, const std::string& input,
                         const OutputName& name, const fs::path& temporary_pdf, RunNames& names,
                         PdfOrigin origin,
                         const std::optional<std::vector<ReplacedFont>>& known_fonts) {
    Placement placement;
    placement.replaced_fonts = known_fonts ? *known_fonts : replaced_fonts_of(temporary_pdf);
    if (!placement.replaced_fonts.empty()) {
        placement.fonts_line = replaced_fonts_line(input, placement.replaced_fonts);
        if (options.strict_fonts) {
            placement.status = kExitNoPdf;
            placement.reason = strict_fonts_refusal(input);
            placement.lines = placement.fonts_line + placement.reason;
            placement.cause = "font-replaced";
            return placement;
        }
    }
    // The level check may mend the file or refuse it.
    LevelClaimsCheck check = check_level_claims(options, input, temporary_pdf);
    placement.lines = placement.fonts_line;
    if (check.failed()) {
        placement.status = check.status;
        placement.lines += check.lines;
        placement.reason = std::move(check.reason);
        placement.cause = std::move(check.cause);
        return placement;
    }
    FinishedPdf finished = finish_pdf(options, input, temporary_pdf, origin);
    placement.lines += finished.lines;
    if (finished.failed()) {
        placement.status = finished.status;
        placement.reason = std::move(finished.reason);
        placement.cause = std::move(finished.cause);
        return placement;
    }
    placement.written = move_into_place(options, name, temporary_pdf, names, placement.lines);
    placement.lines += check.lines;
    if (!placement.written) {
        placement.status = kExitNoPdf;
        placement.cause = "not-placed";
    }
    return placement;
}

}  // namespace pravel
