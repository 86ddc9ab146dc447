#include "document/office_mends.h"

#include <exception>
#include <memory>
#include <system_error>

#include "document/level_claims.h"
#include "pdf/edited_pdf.h"
#include "pdf/pdf_metadata.h"
#include "pdf/structure_mends.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// A mend, and how a trace line names what it did.
struct Mend {
    bool (*apply)(EditedPdf& pdf);
    const char* told;
};

// What the office's tagged export leaves out of PDF/UA-1 and can be added to its structure: the
// tab order of pages with annotations (7.18.3), the IDs of notes (7.9), the Link elements of
// the links it does not tag, footnote anchors among them (7.18.5).
constexpr Mend kAccessibleMends[] = {
    {set_structure_tab_order, "pages with annotations given the structure's tab order"},
    {give_notes_ids, "notes given IDs"},
    {tag_untagged_links, "untagged links given Link elements"},
};

// What every level with XMP metadata may need: the dates the office wrote on each side of a
// second's boundary (6.7.3 of PDF/A-1, its like in the other parts).
constexpr Mend kMetadataMends[] = {
    {agree_on_info_dates, "the XMP metadata given the document information's dates"},
};

Failure unwritten(const std::string& input, const std::string& why) {
    return failure_of(kExitNoPdf, "not-placed", kConvertTag,
                      "the PDF of '" + input + "' could not be mended: " + why);
}

}  // namespace

Failure mend_office_pdf(const DocumentSettings& settings, const std::string& input,
                        const fs::path& pdf) {
    const bool accessible = is_accessible_level(settings.pdf_level);
    if (!accessible && !settings.pdf_variant) return {};
    const fs::path mended = fs::path(pdf).concat(".mended");
    std::unique_ptr<EditedPdf> opened;
    try {
        opened = std::make_unique<EditedPdf>(pdf);
    } catch (const std::exception&) {
        // Nothing to mend in a file qpdf cannot read: the verdict names it, or --no-verify
        // places it as the office wrote it.
        return {};
    }
    try {
        EditedPdf& edited = *opened;
        bool changed = false;
        const auto apply = [&](const Mend& mend) {
            if (!mend.apply(edited)) return;
            changed = true;
            trace_line(kConvertTag, "'", input, "': ", mend.told);
        };
        for (const Mend& mend : kMetadataMends) apply(mend);
        if (accessible) {
            for (const Mend& mend : kAccessibleMends) apply(mend);
        }
        // A file that needs no mend is not written again.
        if (!changed) return {};
        edited.write(mended);
    } catch (const std::exception& error) {
        return unwritten(input, error.what());
    }
    std::error_code error;
    fs::rename(mended, pdf, error);
    if (!error) return {};
    const std::string why = error.message();
    fs::remove(mended, error);
    return unwritten(input, why);
}

}  // namespace pravel
