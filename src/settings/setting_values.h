#pragma once

#include <optional>
#include <string>

#include "settings/document_settings.h"

namespace pravel {

// The value checks of the settings. Each tells whether a value is one the setting accepts and
// what it means; the caller words the error, so that the command line and the service each
// name the setting their own way.

// One value of -f: the output level it selects.
struct OutputFormat {
    const char* name;
    bool pdf_variant;
    PdfLevel level;
};

// The output format named `value` in any letter case (PDF, PDFA, PDFA2, PDFA3, PDFUA, PDFA2UA);
// nullptr for any other value.
[[nodiscard]] const OutputFormat* find_output_format(const std::string& value);

// The -f value that gives the level `settings` ask for (PDF, PDFA, PDFA2, PDFA3, PDFUA,
// PDFA2UA), as the reports and the service's form name it.
[[nodiscard]] std::string level_word(const DocumentSettings& settings);

// -o: true for PRINT, false for SCREEN (any letter case); nothing for any other value.
[[nodiscard]] std::optional<bool> optimize_for_print_value(const std::string& value);

// -y: whether the value asks for the large spreadsheet pages (LARGE, any letter case).
[[nodiscard]] bool is_large_page_value(const std::string& value);

// -s and -e: `value` read as a base-10 signed 32-bit integer like std::strtol (leading white
// space skipped, trailing characters ignored); nothing when it does not begin with a number or
// leaves that range.
[[nodiscard]] std::optional<int> page_number_value(const std::string& value);

// A switch of POST /convert: true, 1, yes, on or false, 0, no, off, in any letter case.
[[nodiscard]] std::optional<bool> switch_value(const std::string& value);

// A flag as Go's strconv.ParseBool reads it, which the Gotenberg-compatible route follows:
// 1 t T TRUE true True, 0 f F FALSE false False.
[[nodiscard]] std::optional<bool> go_flag_value(const std::string& value);

// A whole decimal number, nothing around it.
[[nodiscard]] std::optional<long> whole_number(const std::string& value);

// Sets page_range from start_page and end_page when a page range was given.
void settle_page_range(DocumentSettings& settings);

}  // namespace pravel
