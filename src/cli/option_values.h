#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/conversion_options.h"

namespace pravel {

// The value checks of the options that a front end maps onto ConversionOptions. Each tells
// whether a value is one the option accepts and what it means; the caller words the error, so
// that the command line and the service each name the option their own way.

// One value of -f: the output level it selects.
struct OutputFormat {
    const char* name;
    bool pdf_variant;
    PdfLevel level;
};

// The output format named `value` in any letter case (PDF, PDFA, PDFA2, PDFA3, PDFUA, PDFA2UA);
// nullptr for any other value.
[[nodiscard]] const OutputFormat* find_output_format(const std::string& value);

// The -f value that gives the level `options` ask for (PDF, PDFA, PDFA2, PDFA3, PDFUA, PDFA2UA),
// as the reports and the service's form name it.
[[nodiscard]] std::string level_word(const ConversionOptions& options);

// -o: true for PRINT, false for SCREEN (any letter case); nothing for any other value.
[[nodiscard]] std::optional<bool> optimize_for_print_value(const std::string& value);

// -y: whether the value asks for the large spreadsheet pages (LARGE, any letter case).
[[nodiscard]] bool is_large_page_value(const std::string& value);

// -s and -e: `value` read as a base-10 signed 32-bit integer like std::strtol (leading white
// space skipped, trailing characters ignored); nothing when it does not begin with a number or
// leaves that range.
[[nodiscard]] std::optional<int> page_number_value(const std::string& value);

// A size: a whole number of bytes, or of KiB, MiB, GiB or TiB with the suffix K, M, G or T (any
// case, optionally followed by "iB" or "B"), as --max-memory and --max-expanded take it and the
// service's sizes too. Nothing when the value is no such size or does not fit in 64 bits; zero
// is a size, which the caller refuses in its own words.
[[nodiscard]] std::optional<std::uint64_t> size_value(const std::string& value);

// Sets page_range from start_page and end_page when a page range was given.
void settle_page_range(ConversionOptions& options);

}  // namespace pravel
