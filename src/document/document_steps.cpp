#include "document/document_steps.h"

#include <algorithm>
#include <iostream>
#include <system_error>
#include <utility>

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

namespace {

// Takes a check's refusal line (empty: the check passed) into `check`; whether it refused.
bool refused(DocumentCheck& check, std::string line) {
    if (line.empty()) return false;
    std::string reason = line;
    if (reason.back() == '\n') reason.pop_back();
    static_cast<Failure&>(check) = refusal_of(std::move(reason));
    check.lines = std::move(line);
    return true;
}

// The changes after the export that the document's level forbids, told before the office spends
// its time on a PDF that could not take them; empty when none is refused.
std::string changes_refusal(const DocumentSettings& options, const std::string& input) {
    const std::string changes = pdf_changes_refusal(options, input);
    if (changes.empty()) return changes;
    return std::string(kConvertTag) + "'" + input + "': " + changes + "\n";
}

}  // namespace

DocumentCheck check_document(const ConversionOptions& options, const std::string& input,
                             const RunNames& names) {
    DocumentCheck check;
    check_input_file(input);
    check_files_to_embed(options);
    if (refused(check, directory_refusal(input)) || refused(check, regular_file_refusal(input)) ||
        refused(check, contents_refusal(options, input)) ||
        refused(check, changes_refusal(options, input))) {
        return check;
    }
    check.name = choose_output_name(options, input);
    if (!refused(check, output_folder_refusal(check.name.directory,
                                              replaced_name(options, check.name, names)))) {
        (void)refused(check, output_target_refusal(options, check.name, names));
    }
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

// Moves each part to its name: the document's own for one, `<stem>_<n>` for several. The
// parts a failed move leaves are removed (the temporary PDF is its owner's to remove); the
// parts placed before it stay, as the PDFs of earlier documents do.
void place_parts(const ConversionOptions& options, const OutputName& name,
                 const std::vector<fs::path>& parts, const fs::path& temporary_pdf, RunNames& names,
                 Placement& placement) {
    for (std::size_t k = 0; k < parts.size(); ++k) {
        OutputName part_name = name;
        if (parts.size() > 1) {
            part_name.stem += "_" + std::to_string(k + 1);
        }
        const std::optional<fs::path> written =
            move_into_place(options, part_name, parts[k], names, placement.lines);
        if (!written) {
            for (std::size_t rest = k; rest < parts.size(); ++rest) {
                std::error_code ignored;
                if (parts[rest] != temporary_pdf) fs::remove(parts[rest], ignored);
            }
            placement.written.reset();
            return;
        }
        if (!placement.written) placement.written = written;
        placement.parts_written.push_back(*written);
    }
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
                         const std::optional<std::vector<ReplacedFont>>& known_fonts,
                         const std::vector<fs::path>& server_parts) {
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
    FinishedPdf finished =
        finish_pdf(options, input, temporary_pdf, origin,
                   options.keep_failed ? FailedVerdict::kept : FailedVerdict::refused);
    placement.lines += finished.lines;
    placement.verdicts = std::move(finished.verdicts);
    if (finished.failed()) {
        placement.status = finished.status;
        placement.reason = std::move(finished.reason);
        placement.cause = std::move(finished.cause);
        return placement;
    }
    if (!server_parts.empty()) finished.parts = server_parts;
    place_parts(options, name, finished.parts, temporary_pdf, names, placement);
    placement.lines += check.lines;
    if (!placement.written) {
        placement.status = kExitNoPdf;
        placement.cause = "not-placed";
    } else if (finished.kept_failure.failed()) {
        Failure& kept = finished.kept_failure;
        placement.status = kept.status;
        placement.cause = std::move(kept.cause);
        placement.reason = std::move(kept.reason);
        placement.lines += kept.lines;
    }
    return placement;
}

}  // namespace pravel
