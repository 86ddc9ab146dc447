#include "settings/setting_table.h"

#include <strings.h>

#include <sstream>

#include "settings/setting_values.h"

namespace pravel {

namespace {

using Verdict = SettingVerdict;

Verdict refused(std::string text) { return {Verdict::Kind::refused, std::move(text)}; }

// The -C parameters that the server's form carries (csv_import, whole_sheet), as the macro
// reads them.
bool is_server_custom_param(const std::string& value) {
    const std::string key = "CSV_IMPORT=";
    return value == "WHOLESPREADSHEETLAYOUT" ||
           (value.size() >= key.size() && strncasecmp(value.c_str(), key.c_str(), key.size()) == 0);
}

std::optional<std::string> take_level(DocumentSettings& settings, const std::string& value,
                                      const char* allowed) {
    const OutputFormat* format = find_output_format(value);
    if (format == nullptr) return std::string("is unexpected (use ") + allowed + ")";
    settings.pdf_variant = format->pdf_variant;
    settings.pdf_level = format->level;
    return std::nullopt;
}

std::optional<std::string> take_page(int& page, DocumentSettings& settings,
                                     const std::string& value) {
    const std::optional<int> number = page_number_value(value);
    if (!number) return std::string("is not a number");
    page = *number;
    settings.page_range_given = true;
    return std::nullopt;
}

Verdict verdict_of(const std::optional<std::string>& error) {
    return error ? refused(*error) : Verdict{};
}

// The error texts of the command line stay as they always were: -f names only two levels.
const BuiltInHooks kLevel = {[](DocumentSettings& s, const std::string& v) {
                                 return verdict_of(take_level(s, v, "PDF|PDFA"));
                             },
                             nullptr,
                             [](DocumentSettings& s, const std::string& v) {
                                 return take_level(s, v,
                                                   "PDFA, PDFA2, PDFA3, PDFUA, PDFA2UA or PDF");
                             }};

const BuiltInHooks kStartPage = {
    [](DocumentSettings& s, const std::string& v) {
        return verdict_of(take_page(s.start_page, s, v));
    },
    nullptr,
    [](DocumentSettings& s, const std::string& v) { return take_page(s.start_page, s, v); }};

const BuiltInHooks kEndPage = {
    [](DocumentSettings& s, const std::string& v) {
        return verdict_of(take_page(s.end_page, s, v));
    },
    nullptr, [](DocumentSettings& s, const std::string& v) { return take_page(s.end_page, s, v); }};

// -b takes any value and acts on OOo alone, as it always did.
const BuiltInHooks kBookmarks = {
    [](DocumentSettings& s, const std::string& v) {
        if (strcasecmp(v.c_str(), "OOO") == 0) s.use_bookmarks = true;
        return Verdict{};
    },
    nullptr,
    [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        if (strcasecmp(v.c_str(), "OOo") == 0) {
            s.use_bookmarks = true;
        } else if (strcasecmp(v.c_str(), "No") == 0) {
            s.use_bookmarks = false;
        } else {
            return std::string("is unexpected (use OOo or No)");
        }
        return std::nullopt;
    }};

std::optional<std::string> take_images(DocumentSettings& settings, const std::string& value,
                                       const char* allowed) {
    const std::optional<bool> print = optimize_for_print_value(value);
    if (!print) return std::string("is unexpected (use ") + allowed + ")";
    settings.optimize_for_print = *print;
    return std::nullopt;
}

const BuiltInHooks kImages = {
    [](DocumentSettings& s, const std::string& v) {
        return verdict_of(take_images(s, v, "PRINT|SCREEN"));
    },
    nullptr,
    [](DocumentSettings& s, const std::string& v) { return take_images(s, v, "Screen or Print"); }};

// A wrong -y value is noted, not refused: the run goes on with the document's own page size.
const BuiltInHooks kLargeSheets = {
    [](DocumentSettings& s, const std::string& v) {
        if (!is_large_page_value(v))
            return Verdict{Verdict::Kind::noted, "is unexpected (use LARGE)"};
        s.use_pagedef_for_ODS = false;
        return Verdict{};
    },
    nullptr,
    [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        const std::optional<bool> large =
            is_large_page_value(v) ? std::optional<bool>(true) : switch_value(v);
        if (!large) return std::string("is unexpected (use true or false)");
        s.use_pagedef_for_ODS = !*large;
        return std::nullopt;
    }};

const BuiltInHooks kMacroParam = {[](DocumentSettings& s, const std::string& v) {
                                      s.custom_params.push_back(v);
                                      return Verdict{};
                                  },
                                  is_server_custom_param, nullptr};

const BuiltInHooks kWholeSheet = {
    nullptr, nullptr, [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        const std::optional<bool> whole = switch_value(v);
        if (!whole) return std::string("is unexpected (use true or false)");
        if (*whole) s.custom_params.emplace_back("WHOLESPREADSHEETLAYOUT");
        return std::nullopt;
    }};

const BuiltInHooks kCsvImport = {
    nullptr, nullptr, [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        if (v.empty()) return std::string("is unexpected (use SEP,QUOTE,CHARSET,LINE)");
        s.custom_params.push_back("csv_import=" + v);
        return std::nullopt;
    }};

// The rows' columns, named where a row is written.
struct Row {
    SettingRow row;

    Row& cli(std::string_view name, CliSpelling spelling, std::string_view placeholder,
             std::string_view help) {
        row.cli_name = name;
        row.spelling = spelling;
        row.cli_placeholder = placeholder;
        row.help = help;
        return *this;
    }
    Row& sets(SettingValue value) {
        row.cli_value = std::move(value);
        return *this;
    }
    Row& convert(std::string_view field) {
        row.convert_field = field;
        return *this;
    }
    Row& gotenberg(std::string_view field, GotenbergValue form, std::string_view default_value) {
        row.gotenberg = {field, form, default_value};
        return *this;
    }
    Row& report(std::string_view key) {
        row.report_key = key;
        return *this;
    }
    Row& filter_data(std::string_view property, SettingValue profile_default) {
        row.effect = {EffectKind::filter_data, property, {}};
        row.profile_default = std::move(profile_default);
        return *this;
    }
    Row& macro_step(std::string_view member, std::string_view key, SettingValue profile_default) {
        row.effect = {EffectKind::macro_step, member, key};
        row.profile_default = std::move(profile_default);
        return *this;
    }
    Row& range(long min, long max, std::string_view choices = {}) {
        row.min = min;
        row.max = max;
        row.choices = choices;
        return *this;
    }
};

Row row(SettingId id, ValueKind kind, const BuiltInHooks* hooks = nullptr) {
    Row made;
    made.row.id = id;
    made.row.kind = kind;
    made.row.hooks = hooks;
    return made;
}

// A field of the Gotenberg route that is accepted with its documented default only.
Row unimplemented(std::string_view field, GotenbergValue form, std::string_view default_value) {
    return row(SettingId::not_implemented, ValueKind::not_implemented)
        .gotenberg(field, form, default_value);
}

std::vector<SettingRow> built_in_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    return {
        row(I::level, K::built_in, &kLevel)
            .cli("-f", S::letter, "PDFA | PDFA2 | PDFA3 | PDFUA | PDFA2UA | PDF",
                 "output level, any letter case: PDF/A-1, PDF/A-2b, PDF/A-3b, PDF/UA-1, PDF/A-2b "
                 "with PDF/UA-1, plain PDF; default: PDFA")
            .convert("level")
            .report("level")
            .row,
        row(I::start_page, K::built_in, &kStartPage)
            .cli("-s", S::letter, "number", "first page to export; default: 1")
            .convert("first")
            .report("pages")
            .row,
        row(I::end_page, K::built_in, &kEndPage)
            .cli("-e", S::letter, "number", "last page to export; default: 999999 (all pages)")
            .convert("last")
            .report("pages")
            .row,
        row(I::bookmarks, K::built_in, &kBookmarks)
            .cli("-b", S::letter, "OOo | No",
                 "accepted for compatibility; bookmarks are always exported")
            .convert("bookmarks")
            .report("bookmarks")
            .row,
        row(I::images, K::built_in, &kImages)
            .cli("-o", S::letter, "Screen | Print",
                 "image settings: Screen (JPEG quality 80, 300 dpi) or Print (quality 90, full "
                 "resolution); default: Screen")
            .convert("images")
            .report("images")
            .row,
        row(I::large_sheets, K::built_in, &kLargeSheets)
            .cli("-y", S::letter, "Large",
                 "spreadsheets on 3 m x 3 m pages; default: the document's own page size")
            .convert("large")
            .report("large_sheets")
            .row,
        row(I::macro_param, K::built_in, &kMacroParam)
            .cli("-C", S::letter, "param",
                 "a parameter for the conversion macro, repeatable: csv_import=SEP,QUOTE,CHARSET,"
                 "LINE or WHOLESPREADSHEETLAYOUT; default: none")
            .report("macro_params")
            .row,
        row(I::whole_sheet, K::built_in, &kWholeSheet).convert("whole_sheet").row,
        row(I::csv_import, K::built_in, &kCsvImport).convert("csv_import").row,
    };
}

// The settings added as rows: each is taken by every front it names with no code of its own.
std::vector<SettingRow> added_rows() { return {}; }

std::vector<SettingRow> unimplemented_rows() {
    using G = GotenbergValue;
    const Row rows[] = {
        unimplemented("landscape", G::flag, "false"),
        unimplemented("updateIndexes", G::flag, "true"),
        unimplemented("exportFormFields", G::flag, "true"),
        unimplemented("allowDuplicateFieldNames", G::flag, "false"),
        unimplemented("exportBookmarksToPdfDestination", G::flag, "false"),
        unimplemented("exportPlaceholders", G::flag, "false"),
        unimplemented("exportNotes", G::flag, "false"),
        unimplemented("exportNotesPages", G::flag, "false"),
        unimplemented("exportOnlyNotesPages", G::flag, "false"),
        unimplemented("exportNotesInMargin", G::flag, "false"),
        unimplemented("convertOooTargetToPdfTarget", G::flag, "false"),
        unimplemented("exportLinksRelativeFsys", G::flag, "false"),
        unimplemented("exportHiddenSlides", G::flag, "false"),
        unimplemented("skipEmptyPages", G::flag, "false"),
        unimplemented("addOriginalDocumentAsStream", G::flag, "false"),
        unimplemented("losslessImageCompression", G::flag, "false"),
        unimplemented("nativeWatermarkText", G::text, ""),
        unimplemented("nativeWatermarkColor", G::text, ""),
        unimplemented("nativeWatermarkFontHeight", G::text, ""),
        unimplemented("nativeWatermarkRotateAngle", G::text, ""),
        unimplemented("nativeWatermarkFontName", G::text, ""),
        unimplemented("nativeTiledWatermarkText", G::text, ""),
        unimplemented("initialView", G::number, "0"),
        unimplemented("initialPage", G::number, "0"),
        unimplemented("magnification", G::number, "0"),
        unimplemented("zoom", G::number, "100"),
        unimplemented("pageLayout", G::number, "0"),
        unimplemented("firstPageOnLeft", G::flag, "false"),
        unimplemented("resizeWindowToInitialPage", G::flag, "false"),
        unimplemented("centerWindow", G::flag, "false"),
        unimplemented("openInFullScreenMode", G::flag, "false"),
        unimplemented("displayPDFDocumentTitle", G::flag, "false"),
        unimplemented("hideViewerMenubar", G::flag, "false"),
        unimplemented("hideViewerToolbar", G::flag, "false"),
        unimplemented("hideViewerWindowControls", G::flag, "false"),
        unimplemented("useTransitionEffects", G::flag, "false"),
        unimplemented("openBookmarkLevels", G::number, "-1"),
        unimplemented("metadata", G::text, "{}"),
        unimplemented("flatten", G::flag, "false"),
        unimplemented("splitMode", G::text, ""),
        unimplemented("splitSpan", G::text, ""),
        unimplemented("splitUnify", G::flag, "false"),
        unimplemented("userPassword", G::text, ""),
        unimplemented("ownerPassword", G::text, ""),
        unimplemented("allowPrinting", G::flag, "true"),
        unimplemented("allowCopying", G::flag, "true"),
        unimplemented("allowModifying", G::flag, "true"),
        unimplemented("allowAnnotating", G::flag, "true"),
        unimplemented("allowFillingForms", G::flag, "true"),
        unimplemented("allowAssembling", G::flag, "true"),
        unimplemented("embedsMetadata", G::text, "{}"),
        unimplemented("downloadFrom", G::text, "[]"),
        unimplemented("watermarkSource", G::text, ""),
        unimplemented("watermarkExpression", G::text, ""),
        unimplemented("watermarkPages", G::text, ""),
        unimplemented("watermarkOptions", G::text, "{}"),
        unimplemented("stampSource", G::text, ""),
        unimplemented("stampExpression", G::text, ""),
        unimplemented("stampPages", G::text, ""),
        unimplemented("stampOptions", G::text, "{}"),
        unimplemented("rotateAngle", G::number, "0"),
        unimplemented("rotatePages", G::text, ""),
        unimplemented("facturxXml", G::text, ""),
        unimplemented("facturxDocumentType", G::text, ""),
        unimplemented("facturxVersion", G::text, ""),
        unimplemented("facturxConformanceLevel", G::text, ""),
    };
    std::vector<SettingRow> table;
    for (const Row& each : rows) table.push_back(each.row);
    return table;
}

// A number written plainly: digits, a minus sign before them at most.
std::optional<long> plain_number(const std::string& text) {
    const std::size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    if (text.size() == digits ||
        text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return std::nullopt;
    }
    return whole_number(text);
}

std::vector<long> choice_numbers(std::string_view choices) {
    std::vector<long> numbers;
    std::istringstream in{std::string(choices)};
    for (std::string word; in >> word;) {
        if (const std::optional<long> number = plain_number(word)) numbers.push_back(*number);
    }
    return numbers;
}

}  // namespace

const std::vector<SettingRow>& setting_table() {
    static const std::vector<SettingRow> table = [] {
        std::vector<SettingRow> rows = built_in_rows();
        for (std::vector<SettingRow> more : {added_rows(), unimplemented_rows()}) {
            rows.insert(rows.end(), more.begin(), more.end());
        }
        return rows;
    }();
    return table;
}

const SettingRow& setting_row(SettingId id) {
    for (const SettingRow& row : setting_table()) {
        if (row.id == id) return row;
    }
    return setting_table().back();
}

const SettingRow* convert_field_row(std::string_view name) {
    for (const SettingRow& row : setting_table()) {
        if (!row.convert_field.empty() && row.convert_field == name) return &row;
    }
    return nullptr;
}

const SettingRow* gotenberg_field_row(std::string_view name) {
    for (const SettingRow& row : setting_table()) {
        if (!row.gotenberg.name.empty() && row.gotenberg.name == name) return &row;
    }
    return nullptr;
}

std::optional<SettingValue> row_value(const SettingRow& row, const std::string& text) {
    if (row.kind == ValueKind::text) {
        if (text.empty()) return std::nullopt;
        return SettingValue(text);
    }
    if (row.kind != ValueKind::number) return std::nullopt;
    const std::optional<long> number = plain_number(text);
    if (!number) return std::nullopt;
    if (row.choices.empty()) {
        if (*number < row.min || *number > row.max) return std::nullopt;
        return SettingValue(*number);
    }
    for (const long choice : choice_numbers(row.choices)) {
        if (choice == *number) return SettingValue(*number);
    }
    return std::nullopt;
}

std::string accepted_values(const SettingRow& row) {
    if (row.kind == ValueKind::flag) return "true or false";
    if (row.kind == ValueKind::text) return "a text";
    if (!row.choices.empty()) return std::string(row.choices);
    return "a number from " + std::to_string(row.min) + " to " + std::to_string(row.max);
}

std::string value_text(const SettingValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const long* number = std::get_if<long>(&value)) return std::to_string(*number);
    return std::get<std::string>(value);
}

SettingValue flag_from_switch(const SettingRow& row, bool given) {
    const bool* sets = std::get_if<bool>(&row.cli_value);
    const bool spelled = sets != nullptr && *sets;
    return given ? spelled : !spelled;
}

std::optional<SettingValue> gotenberg_own_default(const SettingRow& row) {
    if (row.gotenberg.name.empty() || row.kind == ValueKind::not_implemented ||
        row.kind == ValueKind::built_in) {
        return std::nullopt;
    }
    const std::string text(row.gotenberg.default_value);
    std::optional<SettingValue> value;
    if (row.kind == ValueKind::flag) {
        if (const std::optional<bool> flag = go_flag_value(text)) value = *flag;
    } else {
        value = row_value(row, text);
    }
    if (!value || *value == row.profile_default) return std::nullopt;
    return value;
}

}  // namespace pravel
