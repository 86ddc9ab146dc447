/*
 * Carries out the changes the settings ask of a finished PDF, in two phases. Before a PDF exists,
 * pdf_changes_refusal judges the values and the level from the settings and the files to embed.
 * Once the office has written one, apply_pdf_changes judges the level again by the PDF's own
 * claim, edits it through an EditedPdf and replaces it. Both build the attachments and the invoice
 * with the same helpers, so what is judged is what gets embedded.
 */
#include "document/pdf_changes.h"

#include <optional>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "pdf/edited_pdf.h"
#include "pdf/level_rules.h"
#include "pdf/pdf_attachments.h"
#include "pdf/pdf_facturx.h"
#include "pdf/pdf_flatten.h"
#include "pdf/pdf_metadata.h"
#include "pdf/pdf_rotate.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// A missing entry or one that holds another type reads as off: get_if yields null there instead of
// throwing.
bool is_on(const DocumentSettings& settings, SettingId id) {
    const auto value = settings.values.find(id);
    if (value == settings.values.end()) return false;
    const bool* flag = std::get_if<bool>(&value->second);
    return flag != nullptr && *flag;
}

// 0 means no turn. It also stands for a missing entry or one not stored as a long, and change()
// skips rotate_pages for it.
long angle_of(const DocumentSettings& settings) {
    const auto value = settings.values.find(SettingId::rotate);
    if (value == settings.values.end()) return 0;
    const long* angle = std::get_if<long>(&value->second);
    return angle == nullptr ? 0 : *angle;
}

// The level the office is asked to write, as the file will claim it.
LevelClaim asked_level(const DocumentSettings& settings) {
    LevelClaim claim;
    // The PDF/A part and the PDF/UA claim are set independently: pdfa2b_ua1 gives part 2,
    // conformance B and pdfua, while pdfua1 gives pdfua with no part and no conformance.
    switch (settings.pdf_level) {
        case PdfLevel::pdfa2b:
        case PdfLevel::pdfa2b_ua1:
            claim.pdfa_part = 2;
            break;
        case PdfLevel::pdfa3b:
            claim.pdfa_part = 3;
            break;
        case PdfLevel::pdfua1:
            break;
        case PdfLevel::none:
            // Without a named level, pdf_variant still counts as a PDF/A-1 claim.
            if (settings.pdf_variant) claim.pdfa_part = 1;
            break;
    }
    if (claim.pdfa_part) claim.pdfa_conformance = "B";
    claim.pdfua =
        settings.pdf_level == PdfLevel::pdfua1 || settings.pdf_level == PdfLevel::pdfa2b_ua1;
    return claim;
}

// Only what the office cannot write: the title, author, subject and keywords it writes itself.
PdfMetadata metadata_of(const DocumentSettings& settings) {
    PdfMetadata metadata;
    if (const std::string* creator = text_of(settings, SettingId::creator)) {
        metadata.creator = *creator;
    }
    // Standard keys (Producer, the dates, Trapped) go to their fields in write_metadata.
    for (const auto& [key, value] : settings.info_entries) metadata.custom[key] = value;
    return metadata;
}

// Must test the same sources metadata_of reads: change() writes metadata only when this is true,
// so a field added there alone would be collected and never written.
bool asks_for_metadata(const DocumentSettings& settings) {
    return text_of(settings, SettingId::creator) != nullptr || !settings.info_entries.empty();
}

std::vector<Attachment> attachments_of(const DocumentSettings& settings, const std::string& input) {
    std::vector<Attachment> attachments;
    for (const AttachedFile& file : settings.attachments) {
        Attachment attachment;
        attachment.file = file.file;
        attachment.name = file.name;
        // An empty relationship keeps Attachment's own default; copying it would hand
        // value_problem an empty name to judge.
        if (!file.relationship.empty()) attachment.relationship = file.relationship;
        attachment.mime_type = file.mime_type;
        attachments.push_back(std::move(attachment));
    }
    if (is_on(settings, SettingId::attach_source)) {
        // The source comes last and gets no name here, so planned_changes falls back to its file
        // name: /in/report.odt is listed as report.odt.
        Attachment source;
        source.file = input;
        source.relationship = "Source";
        source.description = "the document this PDF was made from";
        attachments.push_back(std::move(source));
    }
    return attachments;
}

// The invoice's path alone decides: type, version and level without it give no invoice. Any of
// those three left unset keeps FacturX's default.
std::optional<FacturX> invoice_of(const DocumentSettings& settings) {
    const std::string* xml = text_of(settings, SettingId::facturx);
    if (xml == nullptr) return std::nullopt;
    FacturX invoice;
    invoice.xml = *xml;
    if (const std::string* type = text_of(settings, SettingId::facturx_type)) {
        invoice.document_type = *type;
    }
    if (const std::string* version = text_of(settings, SettingId::facturx_version)) {
        invoice.version = *version;
    }
    if (const std::string* level = text_of(settings, SettingId::facturx_level)) {
        invoice.conformance_level = *level;
    }
    return invoice;
}

PlannedChanges planned_changes(const std::vector<Attachment>& attachments, bool facturx) {
    PlannedChanges changes;
    for (const Attachment& attachment : attachments) {
        const std::string name =
            attachment.name.empty() ? attachment.file.filename().string() : attachment.name;
        // The flag is true for a claim of part 1 or 2 only, so a file claiming part 3 and one
        // claiming nothing are treated alike.
        const std::optional<int> part = level_claim_of(attachment.file).pdfa_part;
        changes.attachments.push_back({name, part == 1 || part == 2});
    }
    changes.facturx = facturx;
    return changes;
}

// The values the PDF cannot take, found before the office spends its time.
std::string value_problem(const DocumentSettings& settings,
                          const std::vector<Attachment>& attachments,
                          const std::optional<FacturX>& invoice) {
    // Metadata, relationships and invoice are checked in that order, and only the first problem
    // found is reported.
    if (std::string problem = metadata_problem(metadata_of(settings)); !problem.empty()) {
        return problem;
    }
    for (const Attachment& attachment : attachments) {
        if (!is_relationship(attachment.relationship)) {
            return "the relationship '" + attachment.relationship + "' of " +
                   attachment.file.filename().string() +
                   " is not one PDF/A-3 knows (Source, Data, Alternative, Supplement, "
                   "Unspecified)";
        }
    }
    if (invoice) return facturx_problem(*invoice);
    return {};
}

Failure change_failed(const std::string& input, const std::string& why) {
    return failure_of(kExitNoPdf, "pdf-change", kConvertTag,
                      "cannot change the PDF of '" + input + "': " + why);
}

// The changes, in the order they do not undo each other: the metadata and files first, the
// page content then (flattening draws the annotations into the pages as they stand), the
// turn last.
void change(EditedPdf& pdf, const DocumentSettings& settings, const std::string& input) {
    if (asks_for_metadata(settings)) write_metadata(pdf, beyond_the_office(metadata_of(settings)));
    const std::vector<Attachment> attachments = attachments_of(settings, input);
    if (!attachments.empty()) attach_files(pdf, attachments);
    if (const std::optional<FacturX> invoice = invoice_of(settings)) attach_facturx(pdf, *invoice);
    if (is_on(settings, SettingId::flatten)) flatten(pdf);
    if (const long angle = angle_of(settings); angle != 0) {
        const std::string* pages = text_of(settings, SettingId::rotate_pages);
        const std::string problem =
            rotate_pages(pdf, static_cast<int>(angle), pages == nullptr ? std::string() : *pages);
        // rotate_pages tells a problem in its return value. Throwing it joins the path of the
        // other failures, so apply_pdf_changes never reaches pdf.write and the edits made so far
        // are dropped.
        if (!problem.empty()) throw std::runtime_error(problem);
    }
}

}  // namespace

// Both pdf_changes_refusal and apply_pdf_changes return early on false, so a step added to
// change() needs its condition here too. Settings that only refine another, such as facturx_type
// or rotate_pages, do not count by themselves.
bool asks_for_pdf_changes(const DocumentSettings& settings) {
    return asks_for_metadata(settings) || !settings.attachments.empty() ||
           is_on(settings, SettingId::attach_source) ||
           text_of(settings, SettingId::facturx) != nullptr ||
           is_on(settings, SettingId::flatten) || angle_of(settings) != 0;
}

void check_files_to_embed(const DocumentSettings& settings) {
    for (const AttachedFile& file : settings.attachments)
        check_readable_file(file.file, "attached file");
    if (const std::string* xml = text_of(settings, SettingId::facturx)) {
        check_readable_file(*xml, "invoice file");
    }
}

std::string pdf_changes_refusal(const DocumentSettings& settings, const std::string& input) {
    if (!asks_for_pdf_changes(settings)) return {};
    const std::vector<Attachment> attachments = attachments_of(settings, input);
    const std::optional<FacturX> invoice = invoice_of(settings);
    // A bad value is reported ahead of a conflict with the level.
    if (std::string problem = value_problem(settings, attachments, invoice); !problem.empty()) {
        return problem;
    }
    return refusal_for_level(asked_level(settings),
                             planned_changes(attachments, invoice.has_value()));
}

Failure apply_pdf_changes(const DocumentSettings& settings, const std::string& input,
                          const fs::path& temporary_pdf) {
    if (!asks_for_pdf_changes(settings)) return {};
    fs::path changed = temporary_pdf;
    // Appended to the whole name, so out.pdf gives out.pdf.changed in the same directory, and the
    // rename below stays within it.
    changed += ".changed";
    std::error_code ignored;
    try {
        {
            // The inner block ends the EditedPdf's life before the rename replaces the file it was
            // opened on.
            EditedPdf pdf(temporary_pdf);
            // The level the office wrote, which the request's may differ from (a PDF/A-1a).
            const std::string refusal = refusal_for_level(
                pdf.claim(),
                planned_changes(attachments_of(settings, input), invoice_of(settings).has_value()));
            if (!refusal.empty()) return change_failed(input, refusal);
            change(pdf, settings, input);
            pdf.write(changed);
        }
        fs::rename(changed, temporary_pdf);
    } catch (const std::exception& e) {
        // The error_code form does not throw, so a failed clean-up cannot hide the reason held in
        // e.
        fs::remove(changed, ignored);
        return change_failed(input, e.what());
    }
    return {};
}

}  // namespace pravel
