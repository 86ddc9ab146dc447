/*
 * Turns the text fields of a conversion request into DocumentSettings, and gives back an error
 * text when a field or a combination cannot be obeyed. The constructor lays down the defaults,
 * apply takes one field at a time, and finish runs after the last field, once the number of files
 * is known. Fields that stand alone go straight into the settings, while the PDF level, merge and
 * image fields wait in members until finish, because their meaning depends on one another. An
 * empty optional means success throughout.
 */
#include "server/gotenberg_form.h"

#include <limits>

#include "settings/pdf_change_settings.h"
#include "settings/setting_rules.h"
#include "settings/setting_table.h"
#include "settings/setting_values.h"

namespace pravel {

namespace {

// The fields the route combines itself: several of them give one of the first settings.
constexpr const char* kImplemented[] = {
    "pdfa",     "pdfua", "nativePageRanges",      "singlePageSheets",
    "quality",  "merge", "reduceImageResolution", "maxImageResolution",
    "password",
};

// Strips spaces and tabs only, so a line break at either end stays. A value of nothing but blanks
// becomes empty, which the takers below handle as a field without a value.
std::string trimmed(const std::string& value) {
    const std::size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const std::size_t end = value.find_last_not_of(" \t");
    return value.substr(begin, end - begin + 1);
}

// The message quotes the client's value, as the one of invalid does. A password never reaches
// either, since apply returns on that field before it calls a taker.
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
    // The target keeps its default or what an earlier field of that name gave.
    if (value.empty()) return std::nullopt;
    const std::optional<bool> flag = go_flag_value(value);
    if (!flag) return invalid(name, value, "true or false");
    target = *flag;
    return std::nullopt;
}

// Unlike the flags, an empty value is stored too: it clears an earlier level, and finish reads it
// as no PDF/A asked for.
std::optional<std::string> take_pdfa(const std::string& value, std::string& pdfa) {
    if (!value.empty() && value != "PDF/A-1b" && value != "PDF/A-2b" && value != "PDF/A-3b") {
        return invalid("pdfa", value, "PDF/A-1b, PDF/A-2b or PDF/A-3b");
    }
    pdfa = value;
    return std::nullopt;
}

std::optional<std::string> take_single_page_sheets(const std::string& value,
                                                   DocumentSettings& options) {
    bool single = false;
    if (std::optional<std::string> error = take_flag("singlePageSheets", value, single)) {
        return error;
    }
    // Only true leaves a trace in the settings; an empty value and false both end here with
    // nothing added.
    if (single) options.custom_params.emplace_back("WHOLESPREADSHEETLAYOUT");
    return std::nullopt;
}

std::optional<std::string> take_quality(const std::string& value, int& quality) {
    if (value.empty()) return std::nullopt;
    const std::optional<long> number = whole_number(value);
    // The range is checked on the long, before the cast to int. A refused value leaves the quality
    // as it was.
    if (!number || *number < 1 || *number > 100) {
        return invalid("quality", value, "a number from 1 to 100");
    }
    quality = static_cast<int>(*number);
    return std::nullopt;
}

// The value is kept even when reduceImageResolution is off or comes later, since fields may arrive
// in any order; settle_images decides whether it counts.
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

// This API's page ranges are the office's own syntax ("1-5, 8, 11-"). One page or one range
// is the command line's -s and -e, as it always was here; any other list is --pages.
std::optional<std::string> take_page_range(const std::string& value, DocumentSettings& options) {
    if (value.empty()) return std::nullopt;
    const std::optional<SettingValue> ranges = row_value(setting_row(SettingId::pages), value);
    if (!ranges) {
        return invalid("nativePageRanges", value,
                       "page ranges such as 1-3,5,7- in the office's syntax");
    }
    // The split works on the text row_value gave back, not on the value as sent.
    const std::string& text = std::get<std::string>(*ranges);
    const std::size_t dash = text.find('-');
    const std::optional<long> first = whole_number(text.substr(0, dash));
    // Without a dash the one page is both ends: "4" gives 4 to 4, and "2-5" gives 2 to 5. In
    // "1-3,5" the part after the first dash is "3,5", which is no single number, so the list goes
    // to the pages setting.
    const std::optional<long> last =
        dash == std::string::npos ? first : whole_number(text.substr(dash + 1));
    // Checking the last page against the int limit covers the first as well, as it is not larger;
    // both casts below rely on this.
    if (first && last && *first <= *last && *last <= std::numeric_limits<int>::max()) {
        options.start_page = static_cast<int>(*first);
        options.end_page = static_cast<int>(*last);
        options.page_range_given = true;
    } else {
        options.values[SettingId::pages] = *ranges;
    }
    return std::nullopt;
}

// A field Pravel does not implement is taken only with its documented default.
std::optional<std::string> take_unimplemented(const GotenbergField& field,
                                              const std::string& value) {
    const std::string name(field.name);
    bool is_default = false;
    switch (field.form) {
        case GotenbergValue::flag: {
            // Values are compared by meaning and not by spelling, so each form go_flag_value reads
            // as the default passes. A default text other than "true" counts as false.
            const std::optional<bool> flag = go_flag_value(value);
            if (!flag) return invalid(name, value, "true or false");
            is_default = *flag == (field.default_value == "true");
            break;
        }
        case GotenbergValue::number: {
            const std::optional<long> number = whole_number(value);
            const std::optional<long> expected = whole_number(std::string(field.default_value));
            // Text that is no number is answered as not implemented rather than as invalid,
            // because it merely fails to match the default.
            is_default = number && expected && *number == *expected;
            break;
        }
        case GotenbergValue::text:
            // Text has to match the default exactly, letter case included.
            is_default = value == field.default_value;
            break;
    }
    if (is_default) return std::nullopt;
    return not_implemented(name, value);
}

// A row's field in this API's value form.
std::optional<std::string> take_row(const SettingRow& row, const std::string& value,
                                    DocumentSettings& settings) {
    // Leaving early keeps the default the constructor stored for this row.
    if (value.empty()) return std::nullopt;
    if (row.kind == ValueKind::not_implemented) return take_unimplemented(row.gotenberg, value);
    const std::string name(row.gotenberg.name);
    if (row.kind == ValueKind::built_in) {
        // The hook writes into the settings itself and returns only the end of the message; the
        // field's name is put in front here.
        std::optional<std::string> error = row.hooks->gotenberg(settings, value);
        if (error) return "form field '" + name + "': " + *error;
        return std::nullopt;
    }
    std::optional<SettingValue> taken;
    taken = route_value(row, value);
    if (!taken) return invalid(name, value, accepted_values(row).c_str());
    // Replaces the constructor's default or the value of an earlier field of the same name.
    settings.values[row.id] = *taken;
    return std::nullopt;
}

}  // namespace

// Seeds the defaults that hold when a field is not sent, including those the table's rows carry
// for this API. It has to happen before any field is applied, as take_row overwrites these
// entries. The PDF variant and the print setting are mere starting values, which finish works out
// again.
GotenbergForm::GotenbergForm() {
    m_settings.pdf_variant = false;
    m_settings.use_bookmarks = true;
    m_settings.optimize_for_print = true;
    for (const SettingRow& row : setting_table()) {
        if (std::optional<SettingValue> value = gotenberg_own_default(row)) {
            m_settings.values[row.id] = *value;
        }
    }
}

// Has to agree with apply: a name listed in kImplemented needs its own branch there, or apply
// falls through to the table lookup.
bool GotenbergForm::is_field(const std::string& name) {
    for (const char* field : kImplemented) {
        if (name == field) return true;
    }
    return gotenberg_field_row(name) != nullptr;
}

const std::vector<std::string>& GotenbergForm::refused_headers() {
    // Built once, on the first call, so the returned reference stays valid afterwards.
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
    // The takers get the trimmed value; the password branch alone uses the raw one.
    const std::string value = trimmed(raw_value);
    if (name == "pdfa") return take_pdfa(value, m_pdfa);
    if (name == "pdfua") return take_flag(name, value, m_pdfua);
    // As one line of a --password-file: taken as sent, never trimmed.
    if (name == "password") {
        // A later password replaces an earlier one, so at most one is kept, and an empty field
        // changes nothing.
        if (!raw_value.empty()) m_settings.passwords = {raw_value};
        return std::nullopt;
    }
    if (name == "merge") return take_flag(name, value, m_merge);
    if (name == "reduceImageResolution") return take_flag(name, value, m_reduce_resolution);
    if (name == "singlePageSheets") return take_single_page_sheets(value, m_settings);
    if (name == "quality") return take_quality(value, m_quality);
    if (name == "maxImageResolution") return take_max_resolution(value, m_max_resolution);
    if (name == "nativePageRanges") return take_page_range(value, m_settings);
    if (const SettingRow* row = gotenberg_field_row(name)) return take_row(*row, value, m_settings);
    return "form field '" + name + "' is unknown";
}

// Works out the PDF level from pdfa and pdfua together, then settles images, page range and
// metadata. The check for refused combinations comes last because it has to see the settings in
// their final state.
std::optional<std::string> GotenbergForm::finish(std::size_t files) {
    if (m_pdfa.empty()) {
        m_settings.pdf_variant = false;
        m_settings.pdf_level = m_pdfua ? PdfLevel::pdfua1 : PdfLevel::none;
    } else if (m_pdfa == "PDF/A-2b") {
        m_settings.pdf_variant = true;
        m_settings.pdf_level = m_pdfua ? PdfLevel::pdfa2b_ua1 : PdfLevel::pdfa2b;
    } else if (m_pdfua) {
        // Reached for PDF/A-1b and PDF/A-3b, as the PDF/A-2b case with PDF/UA is handled above.
        return "form fields 'pdfa' and 'pdfua': " + m_pdfa +
               " together with PDF/UA is not a level this server writes (PDF/A-2b is)";
    } else {
        m_settings.pdf_variant = true;
        // PDF/A-1b ends with level none, just like a request with neither field; pdf_variant is
        // what tells the two apart.
        m_settings.pdf_level = m_pdfa == "PDF/A-3b" ? PdfLevel::pdfa3b : PdfLevel::none;
    }
    // A single file passes even with merge set, since there is nothing to join and its structure
    // tree survives.
    if (m_merge && m_pdfua && files > 1) {
        return "form fields 'merge' and 'pdfua': merged files lose their structure trees, which "
               "PDF/UA needs; convert them one by one";
    }
    settle_images();
    settle_page_range(m_settings);
    if (std::optional<std::string> error = settle_embeds_metadata(m_settings)) return error;
    return refused_combination(m_settings, SettingFront::gotenberg_route);
}

void GotenbergForm::settle_images() {
    // The command line's two -o settings where the fields are one of them; else the office's
    // properties as the fields give them (the resolution only where it is reduced).
    if (m_quality == 90 && !m_reduce_resolution) {
        m_settings.optimize_for_print = true;
    } else if (m_quality == 80 && m_reduce_resolution && m_max_resolution == 300) {
        m_settings.optimize_for_print = false;
    } else {
        // Quality 75 reduced to 150, for example, turns the print setting off and stores 75 and
        // 150 as explicit values. Quality 90 with reduction lands here too, because it matches
        // neither pair above.
        m_settings.optimize_for_print = !m_reduce_resolution;
        m_settings.values[SettingId::jpeg_quality] = static_cast<long>(m_quality);
        if (m_reduce_resolution) {
            m_settings.values[SettingId::max_dpi] = static_cast<long>(m_max_resolution);
        }
    }
}

}  // namespace pravel
