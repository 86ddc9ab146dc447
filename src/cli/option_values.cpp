#include "cli/option_values.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pravel {

namespace {

bool equals_ignoring_case(const std::string& value, const char* word) {
    return strcasecmp(value.c_str(), word) == 0;
}

constexpr OutputFormat kOutputFormats[] = {
    {"PDF", false, PdfLevel::none},     {"PDFA", true, PdfLevel::none},
    {"PDFA2", true, PdfLevel::pdfa2b},  {"PDFA3", true, PdfLevel::pdfa3b},
    {"PDFUA", false, PdfLevel::pdfua1}, {"PDFA2UA", true, PdfLevel::pdfa2b_ua1},
};

}  // namespace

const OutputFormat* find_output_format(const std::string& value) {
    for (const OutputFormat& format : kOutputFormats) {
        if (equals_ignoring_case(value, format.name)) return &format;
    }
    return nullptr;
}

std::string level_word(const ConversionOptions& options) {
    for (const OutputFormat& format : kOutputFormats) {
        if (format.pdf_variant == options.pdf_variant && format.level == options.pdf_level) {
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
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || errno == ERANGE ||
        number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

std::optional<std::uint64_t> size_value(const std::string& value) {
    std::size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
    std::string unit = value.substr(digits);
    for (const char* tail : {"iB", "B"}) {
        const std::size_t length = std::strlen(tail);
        if (unit.size() > length && strcasecmp(unit.c_str() + unit.size() - length, tail) == 0) {
            unit.resize(unit.size() - length);
            break;
        }
    }
    int shift = -1;
    if (unit.empty() || strcasecmp(unit.c_str(), "B") == 0) shift = 0;
    if (unit.size() == 1) {
        const char* const units = "KMGT";
        const char* found = std::strchr(units, std::toupper(static_cast<unsigned char>(unit[0])));
        if (found != nullptr) shift = 10 * static_cast<int>(found - units + 1);
    }
    errno = 0;
    const unsigned long long number =
        digits == 0 ? 0 : std::strtoull(value.substr(0, digits).c_str(), nullptr, 10);
    if (digits == 0 || shift < 0 || errno == ERANGE || number > (~0ULL >> shift)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number) << shift;
}

void settle_page_range(ConversionOptions& options) {
    if (options.page_range_given) {
        options.page_range =
            std::to_string(options.start_page) + "-" + std::to_string(options.end_page);
    }
}

}  // namespace pravel
