#include "pdf/page_ranges.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace pravel {

std::vector<PageRange> parse_page_ranges(const std::string& text, int page_count,
                                         std::string& problem) {
    problem.clear();
    if (text.find_first_not_of(' ') == std::string::npos) return {{1, page_count}};
    static const std::regex item_form(R"(^ *(\d*) *(-)? *(\d*) *$)");
    std::vector<PageRange> ranges;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        std::smatch m;
        const bool formed =
            std::regex_match(item, m, item_form) && (m[1].length() > 0 || m[3].length() > 0) &&
            (m[2].matched || m[3].length() == 0) && m[1].length() < 9 && m[3].length() < 9;
        if (!formed) {
            problem = "'" + item + "' is no page range";
            return {};
        }
        PageRange range;
        range.first = m[1].length() > 0 ? std::stoi(m[1]) : 1;
        range.last = !m[2].matched ? range.first : m[3].length() > 0 ? std::stoi(m[3]) : page_count;
        range.last = std::min(range.last, page_count);
        if (range.first < 1 || range.first > page_count || range.last < range.first) {
            problem = "the range '" + item + "' selects no page of " + std::to_string(page_count);
            return {};
        }
        ranges.push_back(range);
    }
    return ranges;
}

}  // namespace pravel
