#pragma once

#include <string>
#include <vector>

namespace pravel {

// The most rows and columns a sheet of the office (LibreOffice 7.4) holds.
inline constexpr long kOfficeRowLimit = 1048576;
inline constexpr long kOfficeColumnLimit = 16384;

// How many records a CSV holds and how many fields its widest record has, line ends and
// separators inside double quotes not counted.
struct CsvExtent {
    long rows = 0;
    long columns = 0;
};

// Counts `text` as the office's CSV import splits it, with `separator` between fields.
[[nodiscard]] CsvExtent csv_extent(const std::string& text, char separator);

// The separator the conversion macro hands the office for this CSV (its own choice for UTF-8
// text, else the office's default, the comma); a CSV_IMPORT= custom parameter overrides both.
[[nodiscard]] char csv_separator(const std::string& text,
                                 const std::vector<std::string>& custom_params);

// Whether the first lines of a file (`sample`) are delimited text that the office's CSV import
// reads into a sheet: text with no control character but tab, CR, LF and FF (so in UTF-8 or an
// 8-bit character set, no UTF-16), not markup or RTF, at least two non-blank lines, and one of
// comma, semicolon and tab found the same number of times, at least once, outside double quotes
// on each of the first ten.
[[nodiscard]] bool is_delimited_text(const std::string& sample);

// The line "'rows.csv' has more than 1,048,576 rows, which the office cannot hold: rows after
// that would be missing" (or the same for columns; tagged, with its newline) when a .csv input
// (or delimited text read as one, document/package_check.h) is larger than a sheet; empty for every
// other input. Reads the file in pieces (twice unless a CSV_IMPORT= parameter names the separator),
// before the office starts.
[[nodiscard]] std::string table_refusal(const std::string& input,
                                        const std::vector<std::string>& custom_params);

}  // namespace pravel
