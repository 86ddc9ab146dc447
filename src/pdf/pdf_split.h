#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pravel {

// How a PDF is cut, as the Gotenberg API's splitMode, splitSpan and splitUnify say it.
enum class SplitMode { intervals, pages };
enum class Unify { no, yes };

struct SplitRequest {
    SplitMode mode = SplitMode::intervals;
    // intervals: the pages per part, a whole number from 1 up; pages: the page ranges to take
    // (page_ranges.h), one part per range.
    std::string span;
    // pages only: every range into one part, in the order named.
    Unify unify = Unify::no;
};

struct SplitResult {
    std::vector<std::filesystem::path> parts;  // in order; empty when `problem` says why
    std::string problem;
};

// Cuts the PDF at `source` into parts written in `folder` as `<stem>_<n>.pdf` (n from 1), each
// in its source's file form (edited_pdf.h) with its catalog's metadata and output intent. A
// part keeps no structure tree, bookmarks or opening view, which would point into pages it
// does not hold; a claim of PDF/A conformance A becomes B, as merge_pdfs does (a PDF/UA claim
// would no longer hold: refusal_for_level refuses a split under PDF/UA). On a problem (a span that
// is no span, a range past the end, an unreadable file) nothing is left in `folder`.
[[nodiscard]] SplitResult split_pdf(const std::filesystem::path& source,
                                    const SplitRequest& request,
                                    const std::filesystem::path& folder, const std::string& stem);

}  // namespace pravel
