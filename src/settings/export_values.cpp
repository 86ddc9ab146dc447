/*
 * Turns a setting's text into the form passed on, or into nothing when the text does not fit:
 * papers go through the name list and then the dimension parser, page ranges are cut into items
 * and rebuilt, colours become an integer. The functions share no state and work from their
 * arguments alone, so they may be called in any order.
 */
#include "settings/export_values.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

namespace pravel {

namespace {

constexpr const char* kPapers[] = {"A3", "A4", "A5", "Letter", "Legal"};

// Hundredths of a millimetre per unit, and the sides a page may have in them.
constexpr double kHundredthsPerMillimetre = 100;
constexpr double kHundredthsPerInch = 2540;
constexpr double kSmallestSide = 1000;   // 10 mm
constexpr double kLargestSide = 300000;  // 3 m, the office's large sheet pages

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A decimal number "D+" or "D+.D+" at the front of `text` from `at`; its length, 0 when none.
std::size_t decimal_length(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == at) return 0;
    if (end < text.size() && text[end] == '.') {
        std::size_t fraction = end + 1;
        while (fraction < text.size() && is_digit(text[fraction])) ++fraction;
        // "8." gives 0, not 1: a point without a digit after it spoils the number instead of
        // ending it.
        if (fraction == end + 1) return 0;
        end = fraction;
    }
    return end - at;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool side_fits(const std::string& number, double unit) {
    // "8.5x11in" gives 8.5 * 2540 = 21590 and 11 * 2540 = 27940, both inside 1000 to 300000;
    // "5x5mm" gives 500 and is refused.
    const double side = std::strtod(number.c_str(), nullptr) * unit;
    return side >= kSmallestSide && side <= kLargestSide;
}

std::optional<std::string> paper_dimensions(const std::string& value) {
    const std::string text = lower(value);
    const std::size_t width = decimal_length(text, 0);
    if (width == 0 || width >= text.size() || text[width] != 'x') return std::nullopt;
    const std::size_t height = decimal_length(text, width + 1);
    // width is below text.size() here, so the start is at most text.size() and substr cannot
    // throw; a height of 0 is caught by the check that follows.
    const std::string unit = text.substr(width + 1 + height);
    if (height == 0 || (unit != "mm" && unit != "in")) return std::nullopt;
    const double per_unit = unit == "mm" ? kHundredthsPerMillimetre : kHundredthsPerInch;
    if (!side_fits(text.substr(0, width), per_unit) ||
        !side_fits(text.substr(width + 1, height), per_unit)) {
        return std::nullopt;
    }
    return text;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_page_number(const std::string& text) {
    // Nine digits at most keep the number within a 32-bit int; refusing a leading 0 rules out page
    // 0 as well as forms such as 007.
    if (text.empty() || text.size() > 9 || text[0] == '0') return false;
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// One item of a page range list, without white space: N, N-M, N- or -M.
std::optional<std::string> range_item(const std::string& item) {
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
        return is_page_number(item) ? std::optional<std::string>(item) : std::nullopt;
    }
    const std::string first = trimmed(item.substr(0, dash));
    // Only the first dash splits, so "1-2-3" leaves "2-3" as the last page, which is_page_number
    // refuses.
    const std::string last = trimmed(item.substr(dash + 1));
    if (first.empty() && last.empty()) return std::nullopt;
    if ((!first.empty() && !is_page_number(first)) || (!last.empty() && !is_page_number(last))) {
        return std::nullopt;
    }
    return first + "-" + last;
}

}  // namespace

std::optional<std::string> paper_value(const std::string& value) {
    for (const char* paper : kPapers) {
        if (strcasecmp(value.c_str(), paper) == 0) return std::string(paper);
    }
    return paper_dimensions(value);
}

std::optional<std::string> page_ranges_value(const std::string& value) {
    std::string ranges;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = value.find_first_of(",;", start);
        const std::optional<std::string> item =
            range_item(trimmed(value.substr(start, end == std::string::npos ? end : end - start)));
        // A trailing or doubled separator yields an empty item and so refuses the whole list. " 1
        // - 3 ; 5" comes out as "1-3;5", with the separator kept as given.
        if (!item) return std::nullopt;
        ranges += *item;
        if (end == std::string::npos) return ranges;
        ranges += value[end];
        start = end + 1;
    }
}

std::optional<int> color_value(const std::string& value) {
    if (value.size() != 6) return std::nullopt;
    for (char c : value) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    }
    // Six checked digits reach at most 0xFFFFFF = 16777215, so strtol cannot overflow and the cast
    // loses nothing.
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 16));
}

}  // namespace pravel
