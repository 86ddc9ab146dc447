/*
 * Refuses a CSV with more rows or columns than the office's sheet can hold, before any office is
 * started. check_table_fits loads the whole file, csv_separator settles the separator (a
 * CSV_IMPORT parameter first, then detection for UTF-8 text, else a comma), and csv_extent counts
 * records and fields with it. The separator has to be known before the count, since the column
 * total depends on it.
 */
#include "convert/table_limits.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <sstream>

#include "trace/trace.h"

namespace pravel {

namespace {

constexpr std::size_t kSeparatorSampleLines = 10;  // as many as the macro looks at
constexpr const char* kCsvImportKey = "CSV_IMPORT=";

bool is_csv(const std::string& input) {
    // The size test keeps the pointer arithmetic inside the string, and a file named just ".csv"
    // does not count.
    return input.size() > 4 && strcasecmp(input.c_str() + input.size() - 4, ".csv") == 0;
}

// True for text that starts with a UTF-8 byte-order mark, or that is valid UTF-8 and not all
// ASCII: the macro then reads it as UTF-8 with a separator of its choice.
bool is_utf8_text(const std::string& text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return true;
    bool non_ascii = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0x80) {
            non_ascii = true;
            // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would lie past
            // the last Unicode character, so both fall to the final else, as does a stray
            // continuation byte.
            if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
            } else {
                return false;
            }
            // A sequence cut off by the end of the text is not valid UTF-8; this also keeps the
            // loop below within bounds.
            if (i + length > text.size()) return false;
            for (std::size_t k = 1; k < length; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
            }
        }
        i += length;
    }
    // Plain ASCII gives false, so csv_separator then takes the comma without any detection.
    return non_ascii;
}

// The macro's rule: the candidate found most often on every one of the first non-blank lines
// (outside quotes, ties going to the earlier candidate); a comma when none is.
char detected_separator(const std::string& text) {
    constexpr std::array<char, 3> candidates = {',', ';', '\t'};
    std::vector<std::array<long, 3>> counts;
    std::size_t at = 0;
    while (at < text.size() && counts.size() < kSeparatorSampleLines) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.find_first_not_of(" \t\f\v") == std::string::npos) continue;
        std::array<long, 3> line_counts{};
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') quoted = !quoted;
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                if (!quoted && c == candidates[k]) ++line_counts[k];
            }
        }
        counts.push_back(line_counts);
    }
    char best = ',';
    std::pair<long, long> best_score{0, 0};
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        long least = counts.empty() ? 0 : counts.front()[k];
        long sum = 0;
        for (const auto& line_counts : counts) {
            least = std::min(least, line_counts[k]);
            sum += line_counts[k];
        }
        // Pairs compare by the lowest count per line first and by the sum second. For the lines
        // "a,b;c" and "d;e;f" the comma scores {0, 1} and the semicolon {1, 3}, so the semicolon
        // wins. The strict comparison leaves a tie with the earlier candidate.
        if (std::pair<long, long>{least, sum} > best_score) {
            best = candidates[k];
            best_score = {least, sum};
        }
    }
    return best;
}

std::string grouped(long number) {
    std::string digits = std::to_string(number);
    // Works from the right so that positions still to come do not shift: 1234567 becomes 1234,567
    // and then 1,234,567.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

}  // namespace

// One pass with a quote flag. A doubled quote inside a field flips it twice and so changes
// nothing. With a comma, the text a,"b\nc"\nd has 2 rows and 2 columns, as the quoted line break
// belongs to the first record.
CsvExtent csv_extent(const std::string& text, char separator) {
    CsvExtent extent;
    long fields = 1;
    bool quoted = false;
    bool open_record = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted) {
            open_record = true;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++extent.rows;
            extent.columns = std::max(extent.columns, fields);
            fields = 1;
            open_record = false;
            continue;
        }
        open_record = true;
        if (c == separator) ++fields;
    }
    // Counts a last record that has no line break after it; text that ends with a break gets no
    // extra row.
    if (open_record) {
        ++extent.rows;
        extent.columns = std::max(extent.columns, fields);
    }
    return extent;
}

char csv_separator(const std::string& text, const std::vector<std::string>& custom_params) {
    for (const std::string& param : custom_params) {
        if (strncasecmp(param.c_str(), kCsvImportKey,
                        std::char_traits<char>::length(kCsvImportKey)) != 0) {
            continue;
        }
        // The first token of the office's CSV filter options is the separator's character code.
        const std::string value = param.substr(std::char_traits<char>::length(kCsvImportKey));
        try {
            // std::stoi stops at the first character that is not a digit, so "59,34" gives 59, a
            // semicolon. A value without a leading number throws and, like a code outside 1 to
            // 127, passes the search on to the next parameter.
            const int code = std::stoi(value);
            if (code > 0 && code < 128) return static_cast<char>(code);
        } catch (const std::exception&) {
        }
    }
    return is_utf8_text(text) ? detected_separator(text) : ',';
}

bool check_table_fits(const std::string& input, const std::vector<std::string>& custom_params) {
    if (!is_csv(input)) return true;
    std::ifstream in(input, std::ios::binary);
    if (!in) return true;  // the office reports what it cannot read
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    const CsvExtent extent = csv_extent(text, csv_separator(text, custom_params));
    const char* what = nullptr;
    long limit = 0;
    // A table of exactly the limit passes. When both bounds are exceeded, the message names the
    // rows.
    if (extent.rows > kOfficeRowLimit) {
        what = "rows";
        limit = kOfficeRowLimit;
    } else if (extent.columns > kOfficeColumnLimit) {
        what = "columns";
        limit = kOfficeColumnLimit;
    } else {
        return true;
    }
    std::cerr << kConvertTag << "'" << input << "' has more than " << grouped(limit) << " " << what
              << ", which the office cannot hold: " << what << " after that would be missing"
              << std::endl;
    return false;
}

}  // namespace pravel
