/*
 * Turns the text of setting values into typed ones and back. The readers share no state and report
 * text they don't take as an empty optional or a null pointer, leaving the error message to the
 * caller. Two functions work on DocumentSettings instead: one finds the format word for its stored
 * level, the other builds its page range text.
 */
#include "settings/setting_values.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace pravel {

namespace {

bool equals_ignoring_case(const std::string& value, const char* word) {
    return strcasecmp(value.c_str(), word) == 0;
}

// Each pair of variant flag and level occurs once, so level_word can map a pair back to the one
// name that find_output_format reads.
constexpr OutputFormat kOutputFormats[] = {
    {"PDF", false, PdfLevel::none},     {"PDFA", true, PdfLevel::none},
    {"PDFA2", true, PdfLevel::pdfa2b},  {"PDFA3", true, PdfLevel::pdfa3b},
    {"PDFUA", false, PdfLevel::pdfua1}, {"PDFA2UA", true, PdfLevel::pdfa2b_ua1},
};

}  // namespace

// The pointer refers to the static table, so it stays valid and must not be freed.
const OutputFormat* find_output_format(const std::string& value) {
    for (const OutputFormat& format : kOutputFormats) {
        if (equals_ignoring_case(value, format.name)) return &format;
    }
    return nullptr;
}

std::string level_word(const DocumentSettings& settings) {
    for (const OutputFormat& format : kOutputFormats) {
        if (format.pdf_variant == settings.pdf_variant && format.level == settings.pdf_level) {
            return format.name;
        }
    }
    return "PDFA";  // the default level, for a combination no -f value gives
}

std::optional<bool> optimize_for_print_value(const std::string& value) {
    if (equals_ignoring_case(value, "PRINT")) return true;
    if (equals_ignoring_case(value, "SCREEN")) return false;
    return std::nullopt;
}

bool is_large_page_value(const std::string& value) { return equals_ignoring_case(value, "LARGE"); }

std::optional<int> page_number_value(const std::string& value) {
    // strtol sets errno only on failure; a stale ERANGE would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE, so the explicit bounds keep the
    // cast below from changing the value.
    if (end == value.c_str() || errno == ERANGE ||
        number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

std::optional<bool> switch_value(const std::string& value) {
    for (const char* yes : {"true", "1", "yes", "on"}) {
        if (equals_ignoring_case(value, yes)) return true;
    }
    for (const char* no : {"false", "0", "no", "off"}) {
        if (equals_ignoring_case(value, no)) return false;
    }
    return std::nullopt;
}

// Case counts here, unlike in switch_value: "True" is taken, "tRUE" is not.
std::optional<bool> go_flag_value(const std::string& value) {
    for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (value == yes) return true;
    }
    for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (value == no) return false;
    }
    return std::nullopt;
}

std::optional<long> whole_number(const std::string& value) {
    // Without this check an empty text would pass the end test below and read as 0.
    if (value.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return std::nullopt;
    return number;
}

// Call it once both pages are set: 2 and 5 give "2-5". Without page_range_given, page_range keeps
// its value.
void settle_page_range(DocumentSettings& settings) {
    if (settings.page_range_given) {
        settings.page_range =
            std::to_string(settings.start_page) + "-" + std::to_string(settings.end_page);
    }
}

}  // namespace pravel
