#include "document/finished_pdf.h"

#include "document/level_verdict.h"
#include "document/office_mends.h"
#include "document/pdf_changes.h"
#include "document/final_changes.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Each step answers with a failure that stops the document, or notes lines on one it lets pass.
Failure mend_office_faults(const DocumentSettings& settings, const std::string& input,
                           const fs::path& pdf) {
    return mend_office_pdf(settings, input, pdf);
}

Failure apply_level_keeping_changes(const DocumentSettings& settings, const std::string& input,
                                    const fs::path& temporary_pdf) {
    return apply_pdf_changes(settings, input, temporary_pdf);
}

LevelJudgement judge_against_level(const DocumentSettings& settings, const std::string& input,
                                   const fs::path& pdf) {
    return judge_level(settings, input, pdf);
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

// Adds the verdicts to `pdf`; true when a failed one refuses the file. A failed verdict that
// is kept leaves the file to be placed, the document failed.
bool judged(FinishedPdf& pdf, LevelJudgement judgement, FailedVerdict failed) {
    pdf.verdicts = std::move(judgement.verdicts);
    if (failed == FailedVerdict::kept && judgement.failed()) {
        pdf.kept_failure = std::move(judgement);
        return false;
    }
    return refused(pdf, std::move(judgement));
}

}  // namespace

FinishedPdf finish_pdf(const DocumentSettings& settings, const std::string& input,
                       const fs::path& temporary_pdf, PdfOrigin origin, FailedVerdict failed) {
    FinishedPdf pdf;
    pdf.parts = {temporary_pdf};
    if (origin == PdfOrigin::server) {
        // With --keep-failed the client asks for the PDF unjudged (verify=false), so that a
        // failing one still arrives, and judges it here as a run with its own office does.
        if (failed == FailedVerdict::kept) {
            judged(pdf, judge_against_level(settings, input, temporary_pdf), failed);
        }
        return pdf;
    }
    if (refused(pdf, mend_office_faults(settings, input, temporary_pdf))) return pdf;
    if (refused(pdf, apply_level_keeping_changes(settings, input, temporary_pdf))) return pdf;
    if (judged(pdf, judge_against_level(settings, input, temporary_pdf), failed)) return pdf;
    refused(pdf, apply_final_changes(settings, input, temporary_pdf, pdf.parts));
    return pdf;
}

}  // namespace pravel
