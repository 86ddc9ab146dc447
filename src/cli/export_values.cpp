/*
 * Checks the text of export values and turns an accepted one into the form that is handed on: a
 * normalised string, an int, a bool or a ViewerSetting. An empty optional is the one answer to
 * whatever is not accepted, without a reason. The page count, quality, resolution and viewer
 * numbers all go through bounded_value, while papers, page ranges and colours have readers of
 * their own. No state is kept between calls, so they may come in any order.
 */
#include "cli/export_values.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

namespace pravel {

namespace {

// The spelling matters: paper_value compares without regard to case but returns the text from
// here, so "a4" becomes "A4".
constexpr const char* kPapers[] = {"A3", "A4", "A5", "Letter", "Legal"};

// Hundredths of a millimetre per unit, and the sides a page may have in them.
constexpr double kHundredthsPerMillimetre = 100;
// 25.4 mm to the inch: 8.5 in becomes 21590.
constexpr double kHundredthsPerInch = 2540;
constexpr double kSmallestSide = 1000;   // 10 mm
constexpr double kLargestSide = 300000;  // 3 m, the office's large sheet pages

// The cast is needed because isdigit is undefined for negative values, which a byte of UTF-8 text
// has where char is signed.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A decimal number "D+" or "D+.D+" at the front of `text` from `at`; its length, 0 when none.
std::size_t decimal_length(const std::string& text, std::size_t at) {
    // In "8.5x11in" the length is 3 from position 0 and 2 from position 4. `at` may equal the size
    // of the text, which gives 0.
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == at) return 0;
    if (end < text.size() && text[end] == '.') {
        std::size_t fraction = end + 1;
        while (fraction < text.size() && is_digit(text[fraction])) ++fraction;
        // A dot needs a digit after it, so "8.x11in" is refused and not read as 8.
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
    // The text was measured by decimal_length, so strtod reads all of it. "210" in mm gives 21000,
    // within the bounds; a number too large for a double becomes infinite and fails the upper one.
    const double side = std::strtod(number.c_str(), nullptr) * unit;
    return side >= kSmallestSide && side <= kLargestSide;
}

std::optional<std::string> paper_dimensions(const std::string& value) {
    // Lower case from the start lets "210X297MM" through and is also the form returned.
    const std::string text = lower(value);
    const std::size_t width = decimal_length(text, 0);
    // The size is tested before text[width] is read, so a bare number such as "210" ends here.
    if (width == 0 || width >= text.size() || text[width] != 'x') return std::nullopt;
    const std::size_t height = decimal_length(text, width + 1);
    // The "x" at `width` exists, so this position is at most the size of the text and substr
    // cannot throw, even with no height; that is refused on the next line.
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
    // For blank text find_first_not_of finds nothing, and substr would throw if given that
    // position.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_page_number(const std::string& text) {
    // Nine digits fit a 32-bit int. Refusing a leading zero rules out page 0 as well as "007".
    if (text.empty() || text.size() > 9 || text[0] == '0') return false;
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

// One item of a page range list, without white space: N, N-M, N- or -M.
std::optional<std::string> range_item(const std::string& item) {
    // Split at the first dash: "1-2-3" leaves "2-3" as the last page, which is_page_number then
    // refuses.
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
        return is_page_number(item) ? std::optional<std::string>(item) : std::nullopt;
    }
    // Trimmed once more because the caller removes blanks only around the whole item: "3 - 5"
    // becomes "3-5".
    const std::string first = trimmed(item.substr(0, dash));
    const std::string last = trimmed(item.substr(dash + 1));
    if (first.empty() && last.empty()) return std::nullopt;
    if ((!first.empty() && !is_page_number(first)) || (!last.empty() && !is_page_number(last))) {
        return std::nullopt;
    }
    return first + "-" + last;
}

enum class ViewerKind { flag, number };

// `low` and `high` bound a number, both included, and are not read for a flag. `property` is the
// name handed on in place of the key.
struct ViewerKey {
    const char* key;
    const char* property;
    ViewerKind kind;
    int low;
    int high;
};

// The office's values: initialView 0 page only, 1 outline, 2 thumbnails; magnification 0
// default, 1 whole page, 2 width, 3 visible width, 4 zoom; pageLayout 0 default, 1 single page,
// 2 one column, 3 two columns; openBookmarkLevels -1 all.
constexpr ViewerKey kViewerKeys[] = {
    {"initialView", "InitialView", ViewerKind::number, 0, 2},
    {"initialPage", "InitialPage", ViewerKind::number, 1, 999999},
    {"magnification", "Magnification", ViewerKind::number, 0, 4},
    {"zoom", "Zoom", ViewerKind::number, 1, 6400},
    {"pageLayout", "PageLayout", ViewerKind::number, 0, 3},
    {"firstPageOnLeft", "FirstPageOnLeft", ViewerKind::flag, 0, 0},
    {"resizeWindowToInitialPage", "ResizeWindowToInitialPage", ViewerKind::flag, 0, 0},
    {"centerWindow", "CenterWindow", ViewerKind::flag, 0, 0},
    {"openInFullScreenMode", "OpenInFullScreenMode", ViewerKind::flag, 0, 0},
    {"displayPDFDocumentTitle", "DisplayPDFDocumentTitle", ViewerKind::flag, 0, 0},
    {"hideViewerMenubar", "HideViewerMenubar", ViewerKind::flag, 0, 0},
    {"hideViewerToolbar", "HideViewerToolbar", ViewerKind::flag, 0, 0},
    {"hideViewerWindowControls", "HideViewerWindowControls", ViewerKind::flag, 0, 0},
    {"useTransitionEffects", "UseTransitionEffects", ViewerKind::flag, 0, 0},
    {"openBookmarkLevels", "OpenBookmarkLevels", ViewerKind::number, -1, 10},
};

}  // namespace

std::optional<std::string> paper_value(const std::string& value) {
    for (const char* paper : kPapers) {
        if (strcasecmp(value.c_str(), paper) == 0) return std::string(paper);
    }
    return paper_dimensions(value);
}

std::optional<int> fit_value(const std::string& value) { return bounded_value(value, 1, 1000); }

std::optional<std::string> page_ranges_value(const std::string& value) {
    std::string ranges;
    std::size_t start = 0;
    while (true) {
        // Each round takes one item and keeps its separator: "1, 3 - 5;8-" gives "1,3-5;8-".
        const std::size_t end = value.find_first_of(",;", start);
        const std::optional<std::string> item =
            range_item(trimmed(value.substr(start, end == std::string::npos ? end : end - start)));
        if (!item) return std::nullopt;
        ranges += *item;
        if (end == std::string::npos) return ranges;
        ranges += value[end];
        // After a trailing separator this equals the size of the value; the next round then reads
        // an empty item and refuses the list, as for "1,".
        start = end + 1;
    }
}

std::optional<int> jpeg_quality_value(const std::string& value) {
    return bounded_value(value, 1, 100);
}

std::optional<int> max_dpi_value(const std::string& value) {
    // Removes what is no number; the list below then leaves only the five steps, so 200 is within
    // the bounds but still refused.
    const std::optional<int> dpi = bounded_value(value, 75, 1200);
    if (!dpi) return std::nullopt;
    for (int allowed : {75, 150, 300, 600, 1200}) {
        if (*dpi == allowed) return dpi;
    }
    return std::nullopt;
}

std::optional<int> color_value(const std::string& value) {
    // Exactly six hexadecimal digits leave strtol no sign, blank or "0x" to accept. The largest
    // result is 0xFFFFFF, which fits an int; "FF8000" gives 16744448.
    if (value.size() != 6) return std::nullopt;
    for (char c : value) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    }
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 16));
}

std::optional<int> bounded_value(const std::string& value, int low, int high) {
    // Counts the characters after an optional "-": for "-45" it is 2, and the loop below starts at
    // index 1. An empty value and a lone "-" both give 0.
    const std::size_t digits = value.size() - (value.rfind('-', 0) == 0 ? 1 : 0);
    // With at most nine digits strtol cannot overflow, even where long has 32 bits, so errno need
    // not be looked at.
    if (digits == 0 || digits > 9) return std::nullopt;
    for (std::size_t i = value.size() - digits; i < value.size(); ++i) {
        if (!is_digit(value[i])) return std::nullopt;
    }
    const long number = std::strtol(value.c_str(), nullptr, 10);
    if (number < low || number > high) return std::nullopt;
    return static_cast<int>(number);
}

std::optional<bool> flag_value(const std::string& value) {
    for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (value == yes) return true;
    }
    for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (value == no) return false;
    }
    return std::nullopt;
}

std::optional<ViewerSetting> viewer_value(const std::string& key, const std::string& value) {
    for (const ViewerKey& known : kViewerKeys) {
        // Keys are compared exactly, so "Zoom" is not found. An unknown key and a refused value
        // both give the same empty answer.
        if (key != known.key) continue;
        if (known.kind == ViewerKind::flag) {
            const std::optional<bool> flag = flag_value(value);
            if (!flag) return std::nullopt;
            return ViewerSetting{known.property, *flag};
        }
        const std::optional<int> number = bounded_value(value, known.low, known.high);
        if (!number) return std::nullopt;
        return ViewerSetting{known.property, *number};
    }
    return std::nullopt;
}

std::optional<ViewerSetting> viewer_assignment(const std::string& assignment) {
    // Only the first "=" splits: "zoom=150" gives the key "zoom" and the value "150", while a
    // second "=" stays in the value and makes it fail.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return viewer_value(assignment.substr(0, equals), assignment.substr(equals + 1));
}

}  // namespace pravel
