/*
 * Checks the angle, then the page ranges, and only then turns pages, so a refused request leaves
 * the PDF as it was.
 */
#include "pdf/pdf_rotate.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <vector>

#include "pdf/page_ranges.h"

namespace pravel {

std::string rotate_pages(EditedPdf& pdf, int angle, const std::string& pages) {
    if (angle % 90 != 0 || angle % 360 == 0) {
        return "a rotation is 90, 180 or 270 degrees, not " + std::to_string(angle);
    }
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf.pdf()).getAllPages();
    std::string problem;
    const std::vector<PageRange> ranges =
        parse_page_ranges(pages, static_cast<int>(all.size()), problem);
    if (!problem.empty()) return problem;
    // One flag per page, so that overlapping ranges turn a page once: with 90 degrees, ranges 1 to
    // 3 and 2 to 2 would otherwise turn page 2 by 180.
    std::vector<bool> chosen(all.size(), false);
    for (const PageRange& range : ranges) {
        for (int page = range.first; page <= range.last; ++page) chosen[page - 1] = true;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (chosen[i]) all[i].rotatePage(angle, true);
    }
    return {};
}

}  // namespace pravel
