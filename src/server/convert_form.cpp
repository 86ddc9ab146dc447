#include "server/convert_form.h"

#include <strings.h>

#include "cli/option_values.h"

namespace pravel {

namespace {

constexpr const char* kFields[] = {"level", "first",       "last",       "images",
                                   "large", "whole_sheet", "csv_import", "bookmarks", "password"};

std::string unexpected(const std::string& name, const std::string& value, const char* allowed) {
    return "field '" + name + "': value '" + value + "' is unexpected (use " + allowed + ")";
}

std::optional<bool> switch_value(const std::string& value) {
    for (const char* yes : {"true", "1", "yes", "on"}) {
        if (strcasecmp(value.c_str(), yes) == 0) return true;
    }
    for (const char* no : {"false", "0", "no", "off"}) {
        if (strcasecmp(value.c_str(), no) == 0) return false;
    }
    return std::nullopt;
}

}  // namespace

bool is_convert_field(const std::string& name) {
    for (const char* field : kFields) {
        if (name == field) return true;
    }
    return false;
}

std::optional<std::string> apply_convert_field(ConversionOptions& options, const std::string& name,
                                               const std::string& value) {
    if (name == "level") {
        const OutputFormat* format = find_output_format(value);
        if (format == nullptr) {
            return unexpected(name, value, "PDFA, PDFA2, PDFA3, PDFUA, PDFA2UA or PDF");
        }
        options.pdf_variant = format->pdf_variant;
        options.pdf_level = format->level;
    } else if (name == "first" || name == "last") {
        const std::optional<int> page = page_number_value(value);
        if (!page) return "field '" + name + "': value '" + value + "' is not a number";
        (name == "first" ? options.start_page : options.end_page) = *page;
        options.page_range_given = true;
    } else if (name == "images") {
        const std::optional<bool> print = optimize_for_print_value(value);
        if (!print) return unexpected(name, value, "Screen or Print");
        options.optimize_for_print = *print;
    } else if (name == "large") {
        const std::optional<bool> large =
            is_large_page_value(value) ? std::optional<bool>(true) : switch_value(value);
        if (!large) return unexpected(name, value, "true or false");
        options.use_pagedef_for_ODS = !*large;
    } else if (name == "whole_sheet") {
        const std::optional<bool> whole = switch_value(value);
        if (!whole) return unexpected(name, value, "true or false");
        if (*whole) options.custom_params.emplace_back("WHOLESPREADSHEETLAYOUT");
    } else if (name == "bookmarks") {
        if (strcasecmp(value.c_str(), "OOo") == 0) {
            options.use_bookmarks = true;
        } else if (strcasecmp(value.c_str(), "No") == 0) {
            options.use_bookmarks = false;
        } else {
            return unexpected(name, value, "OOo or No");
        }
    } else if (name == "csv_import") {
        if (value.empty()) return unexpected(name, value, "SEP,QUOTE,CHARSET,LINE");
        options.custom_params.push_back("csv_import=" + value);
    } else if (name == "password") {
        // Never named in an answer: a refused value would show the password.
        if (value.empty()) return std::string("field 'password': the value is empty");
        options.passwords.push_back(value);
    } else {
        return "unknown field '" + name + "'";
    }
    return std::nullopt;
}

void finish_convert_fields(ConversionOptions& options) { settle_page_range(options); }

}  // namespace pravel
