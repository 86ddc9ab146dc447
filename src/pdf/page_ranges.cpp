/*
 * Turns a text such as "2-5, 8" into ranges that lie within the document. Each comma-separated
 * item is split at its first dash, its ends are read as numbers or left open, then clamped and
 * checked. The first bad item drops the ranges found so far, so an empty result goes with a filled
 * `problem`.
 */
#include "pdf/page_ranges.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace pravel {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A page number of at most eight digits, or nothing for an empty text; false when it is
// neither.
bool page_number(const std::string& text, std::optional<int>& number) {
    if (text.empty()) {
        number.reset();
        return true;
    }
    // Eight digits reach 99999999 at most, which fits an int, so std::stoi cannot overflow here. A
    // sign or an inner space is refused.
    if (text.size() > 8 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    number = std::stoi(text);
    return true;
}

}  // namespace

std::vector<PageRange> parse_page_ranges(const std::string& text, int page_count,
                                         std::string& problem) {
    problem.clear();
    if (text.find_first_not_of(' ') == std::string::npos) return {{1, page_count}};
    std::vector<PageRange> ranges;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const auto dash = item.find('-');
        std::optional<int> first;
        std::optional<int> last;
        // A lone "-" fails for want of either end, and "2-5-7" fails because "5-7" is no number.
        const bool formed =
            page_number(trimmed(item.substr(0, dash)), first) &&
            (dash == std::string::npos || page_number(trimmed(item.substr(dash + 1)), last)) &&
            (first || last);
        if (!formed) {
            problem = "'" + item + "' is no page range";
            return {};
        }
        PageRange range;
        range.first = first.value_or(1);
        range.last = dash == std::string::npos ? range.first : last.value_or(page_count);
        range.last = std::min(range.last, page_count);
        // Of 10 pages, "8-20" has become 8 to 10 and passes; "12" has become 12 to 10 and is
        // refused, as are "0" and "5-2".
        if (range.first < 1 || range.first > page_count || range.last < range.first) {
            problem = "the range '" + item + "' selects no page of " + std::to_string(page_count);
            return {};
        }
        ranges.push_back(range);
    }
    return ranges;
}

}  // namespace pravel
