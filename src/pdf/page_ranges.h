#pragma once

#include <string>
#include <vector>

namespace pravel {

// Pages from `first` to `last`, counted from 1, both included.
struct PageRange {
    int first = 1;
    int last = 1;
};

// The ranges `text` names in a document of `page_count` pages: comma-separated items "3",
// "2-5", "4-" (to the end), "-3" (from the start), with spaces allowed around them; a range that
// runs past the end ends at the last page. Empty text names every page as one range. Returns
// nothing, and leaves the line that says why in `problem`, when an item is no range or starts
// past the last page.
[[nodiscard]] std::vector<PageRange> parse_page_ranges(const std::string& text, int page_count,
                                                       std::string& problem);

}  // namespace pravel
