#include "document/finished_pdf.h"

#include "document/pdf_changes.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Each step answers with a failure that stops the document, or notes lines on one it lets pass.
Failure mend_office_faults(const DocumentSettings&, const std::string&, const fs::path&) {
    return {};
}

Failure apply_level_keeping_changes(const DocumentSettings& settings, const std::string& input,
                                    const fs::path& temporary_pdf) {
    return apply_pdf_changes(settings, input, temporary_pdf);
}

Failure judge_against_level(const DocumentSettings&, const std::string&, const fs::path&) {
    return {};
}

Failure apply_final_changes(const DocumentSettings&, const std::string&, const fs::path&,
                            std::vector<fs::path>&) {
    return {};
}

// Adds `step`'s lines to `pdf`; true when the step refused the file.
bool refused(FinishedPdf& pdf, Failure step) {
    pdf.lines += step.lines;
    if (!step.failed()) return false;
    pdf.status = step.status;
    pdf.cause = std::move(step.cause);
    pdf.reason = std::move(step.reason);
    return true;
}

}  // namespace

FinishedPdf finish_pdf(const DocumentSettings& settings, const std::string& input,
                       const fs::path& temporary_pdf, PdfOrigin origin) {
    FinishedPdf pdf;
    pdf.parts = {temporary_pdf};
    if (origin == PdfOrigin::server) return pdf;
    if (refused(pdf, mend_office_faults(settings, input, temporary_pdf))) return pdf;
    if (refused(pdf, apply_level_keeping_changes(settings, input, temporary_pdf))) return pdf;
    if (refused(pdf, judge_against_level(settings, input, temporary_pdf))) return pdf;
    refused(pdf, apply_final_changes(settings, input, temporary_pdf, pdf.parts));
    return pdf;
}

}  // namespace pravel
