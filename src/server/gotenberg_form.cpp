#include "server/gotenberg_form.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "cli/option_values.h"

namespace pravel {

namespace {

// How a documented field that Pravel does not implement is told apart from a value that would
// change the PDF: its documented default.
enum class Kind { flag, number, text };
struct Unimplemented {
    const char* name;
    Kind kind;
    const char* default_value;  // for flags "true" or "false"; for text: only empty is default
};

constexpr Unimplemented kUnimplemented[] = {
    {"password", Kind::text, ""},
    {"landscape", Kind::flag, "false"},
    {"updateIndexes", Kind::flag, "true"},
    {"exportFormFields", Kind::flag, "true"},
    {"allowDuplicateFieldNames", Kind::flag, "false"},
    {"exportBookmarksToPdfDestination", Kind::flag, "false"},
    {"exportPlaceholders", Kind::flag, "false"},
    {"exportNotes", Kind::flag, "false"},
    {"exportNotesPages", Kind::flag, "false"},
    {"exportOnlyNotesPages", Kind::flag, "false"},
    {"exportNotesInMargin", Kind::flag, "false"},
    {"convertOooTargetToPdfTarget", Kind::flag, "false"},
    {"exportLinksRelativeFsys", Kind::flag, "false"},
    {"exportHiddenSlides", Kind::flag, "false"},
    {"skipEmptyPages", Kind::flag, "false"},
    {"addOriginalDocumentAsStream", Kind::flag, "false"},
    {"losslessImageCompression", Kind::flag, "false"},
    {"nativeWatermarkText", Kind::text, ""},
    {"nativeWatermarkColor", Kind::text, ""},
    {"nativeWatermarkFontHeight", Kind::text, ""},
    {"nativeWatermarkRotateAngle", Kind::text, ""},
    {"nativeWatermarkFontName", Kind::text, ""},
    {"nativeTiledWatermarkText", Kind::text, ""},
    {"initialView", Kind::number, "0"},
    {"initialPage", Kind::number, "0"},
    {"magnification", Kind::number, "0"},
    {"zoom", Kind::number, "100"},
    {"pageLayout", Kind::number, "0"},
    {"firstPageOnLeft", Kind::flag, "false"},
    {"resizeWindowToInitialPage", Kind::flag, "false"},
    {"centerWindow", Kind::flag, "false"},
    {"openInFullScreenMode", Kind::flag, "false"},
    {"displayPDFDocumentTitle", Kind::flag, "false"},
    {"hideViewerMenubar", Kind::flag, "false"},
    {"hideViewerToolbar", Kind::flag, "false"},
    {"hideViewerWindowControls", Kind::flag, "false"},
    {"useTransitionEffects", Kind::flag, "false"},
    {"openBookmarkLevels", Kind::number, "-1"},
    {"metadata", Kind::text, "{}"},
    {"flatten", Kind::flag, "false"},
    {"splitMode", Kind::text, ""},
    {"splitSpan", Kind::text, ""},
    {"splitUnify", Kind::flag, "false"},
    {"userPassword", Kind::text, ""},
    {"ownerPassword", Kind::text, ""},
    {"allowPrinting", Kind::flag, "true"},
    {"allowCopying", Kind::flag, "true"},
    {"allowModifying", Kind::flag, "true"},
    {"allowAnnotating", Kind::flag, "true"},
    {"allowFillingForms", Kind::flag, "true"},
    {"allowAssembling", Kind::flag, "true"},
    {"embedsMetadata", Kind::text, "{}"},
    {"downloadFrom", Kind::text, "[]"},
    {"watermarkSource", Kind::text, ""},
    {"watermarkExpression", Kind::text, ""},
    {"watermarkPages", Kind::text, ""},
    {"watermarkOptions", Kind::text, "{}"},
    {"stampSource", Kind::text, ""},
    {"stampExpression", Kind::text, ""},
    {"stampPages", Kind::text, ""},
    {"stampOptions", Kind::text, "{}"},
    {"rotateAngle", Kind::number, "0"},
    {"rotatePages", Kind::text, ""},
    {"facturxXml", Kind::text, ""},
    {"facturxDocumentType", Kind::text, ""},
    {"facturxVersion", Kind::text, ""},
    {"facturxConformanceLevel", Kind::text, ""},
};

constexpr const char* kImplemented[] = {
    "pdfa",    "pdfua", "nativePageRanges",      "exportBookmarks",    "singlePageSheets",
    "quality", "merge", "reduceImageResolution", "maxImageResolution", "password",
};

// Go's strconv.ParseBool, which that API reads its flags with.
std::optional<bool> flag_value(const std::string& value) {
    for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (value == yes) return true;
    }
    for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (value == no) return false;
    }
    return std::nullopt;
}

// A whole decimal number, nothing around it.
std::optional<long> whole_number(const std::string& value) {
    if (value.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return std::nullopt;
    return number;
}

std::string trimmed(const std::string& value) {
    const std::size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const std::size_t end = value.find_last_not_of(" \t");
    return value.substr(begin, end - begin + 1);
}

// A positive page number written plainly.
std::optional<int> page_value(const std::string& value) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::optional<long> number = whole_number(value);
    if (!number || *number < 1 || *number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*number);
}

std::string not_implemented(const std::string& name, const std::string& value) {
    return "form field '" + name + "' is not implemented by this server (value '" + value +
           "'); send it with its default or leave it out";
}

std::string invalid(const std::string& name, const std::string& value, const char* expected) {
    return "form field '" + name + "': value '" + value + "' is invalid (expected " + expected +
           ")";
}

// A flag into `target`; an empty value leaves it as it is.
std::optional<std::string> take_flag(const std::string& name, const std::string& value,
                                     bool& target) {
    if (value.empty()) return std::nullopt;
    const std::optional<bool> flag = flag_value(value);
    if (!flag) return invalid(name, value, "true or false");
    target = *flag;
    return std::nullopt;
}

std::optional<std::string> take_pdfa(const std::string& value, std::string& pdfa) {
    if (!value.empty() && value != "PDF/A-1b" && value != "PDF/A-2b" && value != "PDF/A-3b") {
        return invalid("pdfa", value, "PDF/A-1b, PDF/A-2b or PDF/A-3b");
    }
    pdfa = value;
    return std::nullopt;
}

std::optional<std::string> take_single_page_sheets(const std::string& value,
                                                   ConversionOptions& options) {
    bool single = false;
    if (std::optional<std::string> error = take_flag("singlePageSheets", value, single)) {
        return error;
    }
    if (single) options.custom_params.emplace_back("WHOLESPREADSHEETLAYOUT");
    return std::nullopt;
}

std::optional<std::string> take_quality(const std::string& value, int& quality) {
    if (value.empty()) return std::nullopt;
    const std::optional<long> number = whole_number(value);
    if (!number || *number < 1 || *number > 100) {
        return invalid("quality", value, "a number from 1 to 100");
    }
    quality = static_cast<int>(*number);
    return std::nullopt;
}

std::optional<std::string> take_max_resolution(const std::string& value, int& resolution) {
    if (value.empty()) return std::nullopt;
    const std::optional<long> number = whole_number(value);
    if (!number ||
        (*number != 75 && *number != 150 && *number != 300 && *number != 600 && *number != 1200)) {
        return invalid("maxImageResolution", value, "75, 150, 300, 600 or 1200");
    }
    resolution = static_cast<int>(*number);
    return std::nullopt;
}

std::optional<std::string> take_page_range(const std::string& value, ConversionOptions& options) {
    if (value.empty()) return std::nullopt;
    const std::size_t dash = value.find('-');
    const std::optional<int> first = page_value(trimmed(value.substr(0, dash)));
    const std::optional<int> last =
        dash == std::string::npos ? first : page_value(trimmed(value.substr(dash + 1)));
    if (!first || !last || *last < *first) {
        return "form field 'nativePageRanges': value '" + value +
               "' is not supported (this server takes one page 'N' or one range 'N-M')";
    }
    options.start_page = *first;
    options.end_page = *last;
    options.page_range_given = true;
    return std::nullopt;
}

// A field Pravel does not implement is taken only with its documented default.
std::optional<std::string> take_unimplemented(const Unimplemented& field,
                                              const std::string& value) {
    if (value.empty()) return std::nullopt;
    bool is_default = false;
    switch (field.kind) {
        case Kind::flag: {
            const std::optional<bool> flag = flag_value(value);
            if (!flag) return invalid(field.name, value, "true or false");
            is_default = *flag == (std::string(field.default_value) == "true");
            break;
        }
        case Kind::number: {
            const std::optional<long> number = whole_number(value);
            const std::optional<long> expected = whole_number(field.default_value);
            is_default = number && expected && *number == *expected;
            break;
        }
        case Kind::text:
            is_default = value == field.default_value;
            break;
    }
    if (is_default) return std::nullopt;
    return not_implemented(field.name, value);
}

}  // namespace

GotenbergForm::GotenbergForm() {
    m_options.pdf_variant = false;
    m_options.use_bookmarks = true;
    m_options.optimize_for_print = true;
}

bool GotenbergForm::is_field(const std::string& name) {
    for (const char* field : kImplemented) {
        if (name == field) return true;
    }
    for (const Unimplemented& field : kUnimplemented) {
        if (name == field.name) return true;
    }
    return false;
}

const std::vector<std::string>& GotenbergForm::refused_headers() {
    static const std::vector<std::string> headers = {
        "Gotenberg-Webhook-Url",
        "Gotenberg-Webhook-Error-Url",
        "Gotenberg-Webhook-Method",
        "Gotenberg-Webhook-Error-Method",
        "Gotenberg-Webhook-Extra-Http-Headers",
        "Gotenberg-Webhook-Events-Url",
    };
    return headers;
}

std::optional<std::string> GotenbergForm::apply(const std::string& name,
                                                const std::string& raw_value) {
    const std::string value = trimmed(raw_value);
    if (name == "pdfa") return take_pdfa(value, m_pdfa);
    if (name == "pdfua") return take_flag(name, value, m_pdfua);
    // As one line of a --password-file: taken as sent, never trimmed.
    if (name == "password") {
        if (!raw_value.empty()) m_options.passwords = {raw_value};
        return std::nullopt;
    }
    if (name == "merge") return take_flag(name, value, m_merge);
    if (name == "exportBookmarks") return take_flag(name, value, m_options.use_bookmarks);
    if (name == "reduceImageResolution") return take_flag(name, value, m_reduce_resolution);
    if (name == "singlePageSheets") return take_single_page_sheets(value, m_options);
    if (name == "quality") return take_quality(value, m_quality);
    if (name == "maxImageResolution") return take_max_resolution(value, m_max_resolution);
    if (name == "nativePageRanges") return take_page_range(value, m_options);
    for (const Unimplemented& field : kUnimplemented) {
        if (name == field.name) return take_unimplemented(field, value);
    }
    return "form field '" + name + "' is unknown";
}

std::optional<std::string> GotenbergForm::finish(std::size_t files) {
    if (m_pdfa.empty()) {
        m_options.pdf_variant = false;
        m_options.pdf_level = m_pdfua ? PdfLevel::pdfua1 : PdfLevel::none;
    } else if (m_pdfa == "PDF/A-2b") {
        m_options.pdf_variant = true;
        m_options.pdf_level = m_pdfua ? PdfLevel::pdfa2b_ua1 : PdfLevel::pdfa2b;
    } else if (m_pdfua) {
        return "form fields 'pdfa' and 'pdfua': " + m_pdfa +
               " together with PDF/UA is not a level this server writes (PDF/A-2b is)";
    } else {
        m_options.pdf_variant = true;
        m_options.pdf_level = m_pdfa == "PDF/A-3b" ? PdfLevel::pdfa3b : PdfLevel::none;
    }
    if (m_merge && m_pdfua && files > 1) {
        return "form fields 'merge' and 'pdfua': merged files lose their structure trees, which "
               "PDF/UA needs; convert them one by one";
    }
    // The two image settings of the command line's -o, and nothing in between.
    if (m_quality == 90 && !m_reduce_resolution) {
        m_options.optimize_for_print = true;
    } else if (m_quality == 80 && m_reduce_resolution && m_max_resolution == 300) {
        m_options.optimize_for_print = false;
    } else {
        return "form fields 'quality', 'reduceImageResolution' and 'maxImageResolution': quality " +
               std::to_string(m_quality) +
               (m_reduce_resolution ? ", resolution reduced to " + std::to_string(m_max_resolution)
                                    : std::string(", resolution kept")) +
               " is not implemented by this server (it takes 90 with the resolution kept, or 80 "
               "reduced to 300)";
    }
    settle_page_range(m_options);
    return std::nullopt;
}

}  // namespace pravel
