/*
 * Turns a request into lists of page numbers, then writes one file per list. The source is opened
 * once to count its pages and again for each part, since a part is made by emptying the page tree
 * of a full copy and putting the wanted pages back. Working from the whole document is what
 * carries the catalog's other entries into each part. A bad span ends the work before a file is
 * written; an exception later removes the parts already listed in the result.
 */
#include "pdf/pdf_split.h"

#include <exception>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <system_error>

#include "pdf/edited_pdf.h"
#include "pdf/page_ranges.h"
#include "pdf/xmp_editor.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

using Part = std::vector<int>;  // page numbers from 1, in order

// Page numbers for each part; a bad span is reported through `problem`, which the caller checks
// before it uses the list.
std::vector<Part> parts_of(const SplitRequest& request, int page_count, std::string& problem) {
    std::vector<Part> parts;
    if (request.mode == SplitMode::intervals) {
        // At most eight digits, so std::stoi gets no more than 99999999 and cannot overflow; an
        // empty span, a sign or a space leaves the span 0, which is refused below.
        const bool whole = !request.span.empty() && request.span.size() < 9 &&
                           request.span.find_first_not_of("0123456789") == std::string::npos;
        const int span = whole ? std::stoi(request.span) : 0;
        if (span < 1) {
            problem = "the span '" + request.span + "' is no whole number from 1 up";
            return {};
        }
        // The last part takes what is left: 5 pages with a span of 2 give 1-2, 3-4 and 5.
        for (int first = 1; first <= page_count; first += span) {
            Part part;
            for (int page = first; page < first + span && page <= page_count; ++page) {
                part.push_back(page);
            }
            parts.push_back(part);
        }
        return parts;
    }
    for (const PageRange& range : parse_page_ranges(request.span, page_count, problem)) {
        Part part;
        for (int page = range.first; page <= range.last; ++page) part.push_back(page);
        // The first range founds the part and later ones are appended to it, so ranges 4 to 5 and
        // 1 to 2 give pages 4, 5, 1, 2.
        if (request.unify == Unify::yes && !parts.empty()) {
            parts.front().insert(parts.front().end(), part.begin(), part.end());
        } else {
            parts.push_back(part);
        }
    }
    return parts;
}

void write_part(const fs::path& source, const Part& part, const fs::path& target) {
    EditedPdf pdf(source);
    QPDFPageDocumentHelper pages(pdf.pdf());
    const std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
    // Taking a page out of the tree does not destroy its object, so the handles in `all` can be
    // added again below.
    for (const QPDFPageObjectHelper& page : all) pages.removePage(page);
    std::vector<bool> added(all.size(), false);
    for (const int number : part) {
        // A page named twice is taken once: a page object can stand in the tree only once.
        if (added[number - 1]) continue;
        added[number - 1] = true;
        pages.addPage(all[number - 1], false);
    }
    QPDFObjectHandle catalog = pdf.pdf().getRoot();
    for (const char* key : {"/StructTreeRoot", "/MarkInfo", "/Outlines", "/OpenAction"}) {
        catalog.removeKey(key);
    }
    // Conformance A needs the structure tree the part no longer has; B is what it still meets.
    if (pdf.claim().pdfa_conformance == "A" || pdf.claim().pdfa_conformance == "a") {
        XmpEditor xmp(pdf.xmp());
        xmp.set({kPdfaIdNamespace, "pdfaid", "conformance"}, XmpForm::simple, {"B"});
        pdf.set_xmp(xmp.text());
    }
    pdf.write(target);
}

}  // namespace

SplitResult split_pdf(const fs::path& source, const SplitRequest& request, const fs::path& folder,
                      const std::string& stem) {
    SplitResult result;
    try {
        const int page_count =
            static_cast<int>(QPDFPageDocumentHelper(EditedPdf(source).pdf()).getAllPages().size());
        const std::vector<Part> parts = parts_of(request, page_count, result.problem);
        if (!result.problem.empty()) return result;
        for (std::size_t n = 0; n < parts.size(); ++n) {
            const fs::path target = folder / (stem + "_" + std::to_string(n + 1) + ".pdf");
            write_part(source, parts[n], target);
            result.parts.push_back(target);
        }
    } catch (const std::exception& error) {
        // The error_code overload keeps a failed removal from throwing out of this handler and
        // hiding the first error.
        std::error_code ignored;
        for (const fs::path& part : result.parts) fs::remove(part, ignored);
        result.parts.clear();
        result.problem = error.what();
    }
    return result;
}

}  // namespace pravel
