/*
 * Builds one table of rows, each describing a document setting by its option, form field,
 * Gotenberg field, effect and defaults, and answers lookups and value conversions from it. Rows
 * are written as chains on a small builder, gathered group by group, and joined once into a static
 * vector the first time it is asked for. Settings of kind built_in carry hooks that write into
 * DocumentSettings directly; the others turn their text into a SettingValue by the row's kind,
 * range, choices or parser. The lookups return the first matching row, so ids and names have to
 * stay unique except among the unimplemented fields.
 */
#include "settings/setting_table.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "settings/export_values.h"
#include "settings/pdf_change_settings.h"
#include "settings/setting_values.h"

namespace pravel {

namespace {

using Verdict = SettingVerdict;

Verdict refused(std::string text) { return {Verdict::Kind::refused, std::move(text)}; }

// The -C parameters that the server's form carries (csv_import, whole_sheet), as the macro
// reads them.
bool is_server_custom_param(const std::string& value) {
    // The prefix is compared without regard to case, so the "csv_import=" that kCsvImport writes
    // matches, while WHOLESPREADSHEETLAYOUT has to be in capitals. With "csv_import=44,34" the
    // first 11 characters decide and the rest of the value is not looked at.
    const std::string key = "CSV_IMPORT=";
    return value == "WHOLESPREADSHEETLAYOUT" ||
           (value.size() >= key.size() && strncasecmp(value.c_str(), key.c_str(), key.size()) == 0);
}

// The error is a predicate without a subject, so whoever reports it can put the option or field in
// front. `allowed` goes into that text alone; find_output_format decides which names are taken, so
// the command line and the form accept the same ones whatever their messages list.
std::optional<std::string> take_level(DocumentSettings& settings, const std::string& value,
                                      const char* allowed) {
    const OutputFormat* format = find_output_format(value);
    if (format == nullptr) return std::string("is unexpected (use ") + allowed + ")";
    // Variant and level come from the same format and are written together; an unknown name has
    // returned by now, leaving both as they were.
    settings.pdf_variant = format->pdf_variant;
    settings.pdf_level = format->level;
    return std::nullopt;
}

// `page` is a reference to start_page or end_page of the same settings, which lets one function
// serve both options. Text that is no page number leaves both the page and the flag untouched.
std::optional<std::string> take_page(int& page, DocumentSettings& settings,
                                     const std::string& value) {
    const std::optional<int> number = page_number_value(value);
    if (!number) return std::string("is not a number");
    page = *number;
    // Set whenever a page is named, even if the number equals the default: "-s 1" counts as a
    // given range, which the page number by itself could not tell.
    settings.page_range_given = true;
    return std::nullopt;
}

// Bridges the two ways hooks report: the shared take_ functions return an error text or nothing,
// the command line wants a Verdict. No error becomes the default Verdict, the same one the hooks
// below return for an accepted value.
Verdict verdict_of(const std::optional<std::string>& error) {
    return error ? refused(*error) : Verdict{};
}

// The error texts of the command line stay as they always were: -f names only two levels.
const BuiltInHooks kLevel = {[](DocumentSettings& s, const std::string& v) {
                                 return verdict_of(take_level(s, v, "PDF|PDFA"));
                             },
                             nullptr,
                             [](DocumentSettings& s, const std::string& v) {
                                 // The longer list is the form's wording; the names are resolved
                                 // by the same call as for -f.
                                 return take_level(s, v,
                                                   "PDFA, PDFA2, PDFA3, PDFUA, PDFA2UA or PDF");
                             }};

// In these hook triples the first function serves the command line and returns a Verdict, the
// second is a test that -C alone fills in here, and the third serves the form and returns an error
// text or nothing. A null entry means the setting has no such side: kMacroParam has no form field,
// kWholeSheet and kCsvImport have no option.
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
        // Another value, "No" included, passes without changing anything, so "-b OOo -b No" still
        // ends with use_bookmarks true.
        if (strcasecmp(v.c_str(), "OOO") == 0) s.use_bookmarks = true;
        return Verdict{};
    },
    nullptr,
    [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        // Unlike the option, the form field can switch the setting off again and refuses a word it
        // does not know.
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
    // The parsed value is optional so that an unknown word differs from a valid choice of false;
    // dropping that distinction would turn a misspelling into one of the two image settings.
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
        // The noted verdict returns before the assignment, so use_pagedef_for_ODS keeps its
        // earlier value.
        if (!is_large_page_value(v))
            return Verdict{Verdict::Kind::noted, "is unexpected (use LARGE)"};
        // The stored flag is the opposite of the option: it says that the document's own page
        // definition is used, so asking for large pages clears it.
        s.use_pagedef_for_ODS = false;
        return Verdict{};
    },
    nullptr,
    [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        // The field takes -y's own word first and falls back to a plain switch. Both "Large" and a
        // true switch give large = true and store false; a false switch stores true and so
        // restores the document's page size.
        const std::optional<bool> large =
            is_large_page_value(v) ? std::optional<bool>(true) : switch_value(v);
        if (!large) return std::string("is unexpected (use true or false)");
        s.use_pagedef_for_ODS = !*large;
        return std::nullopt;
    }};

const BuiltInHooks kMacroParam = {[](DocumentSettings& s, const std::string& v) {
                                      // Parameters are appended unchecked and in the order given,
                                      // so a repeated -C adds up instead of replacing the one
                                      // before.
                                      s.custom_params.push_back(v);
                                      return Verdict{};
                                  },
                                  is_server_custom_param, nullptr};

const BuiltInHooks kWholeSheet = {
    nullptr, nullptr, [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        // The switch is translated into the same macro parameter that -C would carry, so the
        // conversion behind it needs no separate case for the form.
        const std::optional<bool> whole = switch_value(v);
        if (!whole) return std::string("is unexpected (use true or false)");
        // A false value is accepted but adds nothing, and it does not take out a parameter that is
        // already in the list.
        if (*whole) s.custom_params.emplace_back("WHOLESPREADSHEETLAYOUT");
        return std::nullopt;
    }};

const BuiltInHooks kCsvImport = {
    nullptr, nullptr, [](DocumentSettings& s, const std::string& v) -> std::optional<std::string> {
        if (v.empty()) return std::string("is unexpected (use SEP,QUOTE,CHARSET,LINE)");
        // The prefix turns the bare field value into the form is_server_custom_param recognises:
        // "44,34,76,1" is stored as "csv_import=44,34,76,1". Emptiness is the one thing checked
        // here; the parts are passed on as they are.
        s.custom_params.push_back("csv_import=" + v);
        return std::nullopt;
    }};

// --viewer KEY=VALUE (POST /convert: viewer=KEY=VALUE): the row of the Gotenberg field KEY.
std::optional<std::string> take_viewer(DocumentSettings& settings, const std::string& value) {
    // The split is at the first equals sign, so a later one belongs to the value. For
    // "pageLayout=2" the key is "pageLayout" and the value "2".
    const std::size_t equals = value.find('=');
    // A text without an equals sign and a key that is not a viewer field both end as a null row
    // and share one message. Keys are compared letter by letter, case included.
    const SettingRow* row =
        equals == std::string::npos ? nullptr : row_via("viewer", value.substr(0, equals));
    if (row == nullptr) {
        return std::string(
            "is unexpected (expected KEY=VALUE, KEY one of initialView, initialPage, "
            "magnification, zoom, pageLayout, firstPageOnLeft, "
            "resizeWindowToInitialPage, centerWindow, openInFullScreenMode, "
            "displayPDFDocumentTitle, hideViewerMenubar, hideViewerToolbar, "
            "hideViewerWindowControls, useTransitionEffects, openBookmarkLevels)");
    }
    // The value goes through route_value, so --viewer obeys the same range as the Gotenberg field
    // of that name. "pageLayout=4" fails against 0 to 3 and gives "is unexpected (pageLayout takes
    // a number from 0 to 3)".
    const std::optional<SettingValue> taken = route_value(*row, value.substr(equals + 1));
    if (!taken)
        return "is unexpected (" + std::string(row->gotenberg.name) + " takes " +
               accepted_values(*row) + ")";
    // The value is stored under the preference's own id, not under the id of the viewer row.
    // Naming the same key twice therefore keeps the last value, while different keys stand side by
    // side.
    settings.values[row->id] = *taken;
    return std::nullopt;
}

const BuiltInHooks kViewer = {
    [](DocumentSettings& s, const std::string& v) { return verdict_of(take_viewer(s, v)); },
    nullptr, take_viewer};

// What is kept is the string paper_value returns, not the text as typed. This function and the
// ones like it have the signature that the builder's parse column expects.
std::optional<SettingValue> paper_setting(const std::string& text) {
    const std::optional<std::string> paper = paper_value(text);
    return paper ? std::optional<SettingValue>(*paper) : std::nullopt;
}

std::optional<SettingValue> pages_setting(const std::string& text) {
    const std::optional<std::string> ranges = page_ranges_value(text);
    return ranges ? std::optional<SettingValue>(*ranges) : std::nullopt;
}

std::optional<SettingValue> color_setting(const std::string& text) {
    const std::optional<int> color = color_value(text);
    // The cast picks the variant's long, which color_text later takes out with std::get<long>;
    // another alternative there would make that call throw.
    return color ? std::optional<SettingValue>(static_cast<long>(*color)) : std::nullopt;
}

std::string color_text(const SettingValue& value) {
    // Seven characters are needed, six digits and the terminating null. The mask keeps the number
    // within six digits, and the zero padding keeps short ones at full width: 255 becomes
    // "0000FF".
    char text[8];
    std::snprintf(text, sizeof text, "%06lX", std::get<long>(value) & 0xFFFFFF);
    return text;
}

// Undoes angle_setting for the command line's spelling. The division is exact for the multiples of
// ten that angle_setting makes: 450 gives "45".
std::string angle_text(const SettingValue& value) {
    return std::to_string(std::get<long>(value) / 10);
}

// Degrees on the command line, tenths of a degree in the office (and on the route).
std::optional<SettingValue> angle_setting(const std::string& text) {
    const std::optional<long> degrees = whole_number(text);
    // The limits are checked in degrees, before the multiplication, so the product cannot overflow
    // and stays within -3600 to 3600, the range of the watermark_angle row. "45" is stored as 450.
    if (!degrees || *degrees < -360 || *degrees > 360) return std::nullopt;
    return SettingValue(*degrees * 10);
}

// A list of the permissions an encrypted PDF grants, "print,copy" (or "none"), written back
// without spaces in the order given; nothing when it names another word or none at all.
std::optional<SettingValue> permissions_setting(const std::string& text) {
    static const char* const kPermissions[] = {"print",  "copy",     "fill",
                                               "modify", "annotate", "assemble"};
    // "none" counts only as the whole text. Inside a list it is an unknown word, so "print,none"
    // is refused.
    if (text == "none") return SettingValue(text);
    std::string list;
    std::istringstream items(text);
    // getline yields an empty item between two commas, which is refused below, but nothing after a
    // final comma: "print,,copy" fails, while "print," gives "print".
    for (std::string item; std::getline(items, item, ',');) {
        // Spaces alone are trimmed; a tab stays in the word and makes it unknown. An item without
        // any other character has no first position and ends the parse, which also keeps substr
        // from being called with npos.
        const std::size_t first = item.find_first_not_of(' ');
        if (first == std::string::npos) return std::nullopt;
        // For " copy " the first letter is at 1 and the last at 4, so 4 - 1 + 1 = 4 characters are
        // kept.
        item = item.substr(first, item.find_last_not_of(' ') - first + 1);
        const bool known = std::any_of(std::begin(kPermissions), std::end(kPermissions),
                                       [&item](const char* name) { return item == name; });
        if (!known) return std::nullopt;
        // The comma goes in front of each item but the first, so " print , copy" becomes
        // "print,copy". A word named twice stays in the list twice.
        list += (list.empty() ? "" : ",") + item;
    }
    // Reached with an empty list only for an empty text, where the loop never ran; an item made of
    // nothing but spaces has already been refused above.
    if (list.empty()) return std::nullopt;
    return SettingValue(list);
}

// The two words are compared exactly, in lower case, and stored as written, so later code can
// compare the stored text without normalising it.
std::optional<SettingValue> split_mode_setting(const std::string& text) {
    if (text != "pages" && text != "intervals") return std::nullopt;
    return SettingValue(text);
}

// The rows' columns, named where a row is written.
struct Row {
    // The finished row, which each chain below reads out at its end. The methods return a
    // reference to the builder, and in the tables that builder is a temporary living until the end
    // of the full expression, so copy `.row` there and do not keep the reference.
    SettingRow row;

    Row& cli(std::string_view name, CliSpelling spelling, std::string_view placeholder,
             std::string_view help) {
        row.cli_name = name;
        row.spelling = spelling;
        row.cli_placeholder = placeholder;
        row.help = help;
        return *this;
    }
    // The value that giving the option stands for: true for --landscape, false for --no-verify.
    // flag_from_switch reads it too, to tell whether a form switch agrees with the stored value or
    // is its opposite.
    Row& sets(SettingValue value) {
        row.cli_value = std::move(value);
        return *this;
    }
    Row& convert(std::string_view field) {
        row.convert_field = field;
        return *this;
    }
    // The default is kept as text in the route's own spelling; gotenberg_own_default parses it and
    // compares it with the profile's default.
    Row& gotenberg(std::string_view field, GotenbergValue form, std::string_view default_value) {
        row.gotenberg = {field, form, default_value};
        return *this;
    }
    Row& report(std::string_view key) {
        row.report_key = key;
        return *this;
    }
    // A row has one effect. This method, macro_step and after_export each overwrite the effect and
    // the profile default together, so the last one called in a chain wins. The default has to be
    // of the row's own value type, since gotenberg_own_default compares the two variants.
    Row& filter_data(std::string_view property, SettingValue profile_default) {
        row.effect = {EffectKind::filter_data, property, {}};
        row.profile_default = std::move(profile_default);
        return *this;
    }
    // `member` names the step and `key` the entry within it: paper and landscape are two keys of
    // "page_setup", while "update_indexes" takes a single value and leaves the key empty.
    Row& macro_step(std::string_view member, std::string_view key, SettingValue profile_default) {
        row.effect = {EffectKind::macro_step, member, key};
        row.profile_default = std::move(profile_default);
        return *this;
    }
    // Both limits are inclusive. A non-empty `choices` replaces them altogether in route_value,
    // which is why max_dpi can pass 0 and 0 next to its list.
    Row& range(long min, long max, std::string_view choices = {}) {
        row.min = min;
        row.max = max;
        row.choices = choices;
        return *this;
    }
    // row_value uses this parser and route_value does not, so a row with a Gotenberg field may
    // have two spellings for one stored value. `values` is the wording accepted_values puts into
    // messages, and `unparse` is needed only where the stored value differs from what the command
    // line spells.
    Row& parse(std::optional<SettingValue> (*parse)(const std::string&), std::string_view values,
               std::string (*unparse)(const SettingValue&) = nullptr) {
        row.parse = parse;
        row.parsed_values = values;
        row.unparse = unparse;
        return *this;
    }
    // Marks a row as a key of another field, found by row_via under the Gotenberg name instead of
    // by an option of its own.
    Row& via(std::string_view field) {
        row.via = field;
        return *this;
    }
    Row& after_export(std::string_view change, SettingValue profile_default) {
        row.effect = {EffectKind::after_export, change, {}};
        row.profile_default = std::move(profile_default);
        return *this;
    }
    // Needed where an option and its form field say opposite things; see flag_from_switch for what
    // each sense returns.
    Row& convert_sense(SwitchSense sense) {
        row.convert_sense = sense;
        return *this;
    }
    Row& uploaded() {
        row.part = RoutePart::file;
        return *this;
    }
    Row& secret() {
        row.secrecy = Secrecy::secret;
        return *this;
    }
};

// The hooks are passed by address, so they have to outlive the table; those given here are
// constants at namespace scope. Rows of kind built_in name them, the others leave the pointer
// null.
Row row(SettingId id, ValueKind kind, const BuiltInHooks* hooks = nullptr) {
    Row made;
    made.row.id = id;
    made.row.kind = kind;
    made.row.hooks = hooks;
    return made;
}

// A field of the Gotenberg route that is accepted with its documented default only.
Row unimplemented(std::string_view field, GotenbergValue form, std::string_view default_value) {
    // These rows share one id, so setting_row cannot tell them apart and gotenberg_field_row finds
    // them by name. Their kind makes route_value and gotenberg_own_default return nothing.
    return row(SettingId::not_implemented, ValueKind::not_implemented)
        .gotenberg(field, form, default_value);
}

std::vector<SettingRow> built_in_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    // The first and last page share the report key "pages", as two halves of one range.
    // whole_sheet and csv_import have no report key, since their hooks add to the same
    // custom_params list that -C fills, and that setting's row reports under "macro_params".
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
// The profile defaults are office/assets/registrymodifications.xcu's (the office's own where it
// names none); the Gotenberg fields' defaults that API's documentation's.
std::vector<SettingRow> page_setup_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // These rows feed one macro step, "page_setup", each under its own key. The default 0 of
    // fit_width and fit_pages lies outside their range of 1 to 1000, so it can stand for "not
    // asked for": a given value can never equal it.
    return {
        row(I::paper, K::text)
            .cli("--paper", S::long_name, "paper",
                 "paper of every page style (spreadsheets, text documents, drawings), e.g. "
                 "210x297mm or 8.5x11in; default: the document's own")
            .parse(paper_setting,
                   "A3, A4, A5, Letter, Legal, or WIDTHxHEIGHT in mm or in, each side from 10 mm "
                   "to 3 m")
            .convert("paper")
            .report("paper")
            .macro_step("page_setup", "paper", std::string())
            .row,
        row(I::landscape, K::flag)
            .cli("--landscape", S::long_name, "",
                 "every page style turned landscape; not for presentations; default: as the "
                 "document has it")
            .sets(true)
            .convert("landscape")
            .gotenberg("landscape", G::flag, "false")
            .report("landscape")
            .macro_step("page_setup", "landscape", false)
            .row,
        row(I::portrait, K::flag)
            .cli("--portrait", S::long_name, "", "every page style turned portrait")
            .sets(true)
            .convert("portrait")
            .report("portrait")
            .macro_step("page_setup", "portrait", false)
            .row,
        row(I::fit_width, K::number)
            .cli("--fit-width", S::long_name, "number",
                 "every sheet N pages wide, its rows flowing on (no smaller than 10 %)")
            .convert("fit_width")
            .report("fit_width")
            .macro_step("page_setup", "fit_width", 0L)
            .range(1, 1000)
            .row,
        row(I::fit_pages, K::number)
            .cli("--fit-pages", S::long_name, "number",
                 "every sheet on at most N pages (no smaller than 10 %)")
            .convert("fit_pages")
            .report("fit_pages")
            .macro_step("page_setup", "fit_pages", 0L)
            .range(1, 1000)
            .row,
    };
}

// A flag row that sets an office export property.
Row export_flag(SettingId id, std::string_view cli_name, std::string_view help, bool sets,
                std::string_view convert_field, std::string_view property, bool profile_default,
                std::string_view route_field = {}, std::string_view route_default = {}) {
    // `sets` is the value the export property gets when the option is given, not whether the
    // option is on: --no-bookmarks passes false for ExportBookmarks. The form field's name doubles
    // as the report key, so renaming one renames the other.
    Row made = row(id, ValueKind::flag)
                   .cli(cli_name, CliSpelling::long_name, "", help)
                   .sets(sets)
                   .convert(convert_field)
                   .report(convert_field)
                   .filter_data(property, profile_default);
    // Left out where two options share one property. Both --skip-empty-pages and
    // --keep-empty-pages set IsSkipEmptyPages, and just the first carries the route's
    // skipEmptyPages.
    if (!route_field.empty()) made.gotenberg(route_field, GotenbergValue::flag, route_default);
    return made;
}

std::vector<SettingRow> export_choice_rows() {
    using I = SettingId;
    // The bool before the route's field is the profile's default and the text after it the
    // route's; they may differ. skipEmptyPages has true against "false", so a route request that
    // is silent about it still needs a value of its own, which gotenberg_own_default supplies.
    const Row flags[] = {
        export_flag(I::export_bookmarks, "--no-bookmarks", "no bookmarks (outline) in the PDF",
                    false, "no_bookmarks", "ExportBookmarks", true, "exportBookmarks", "true"),
        export_flag(I::bookmarks_as_destinations, "--bookmarks-as-destinations",
                    "the document's bookmarks as named destinations", true,
                    "bookmarks_as_destinations", "ExportBookmarksToPDFDestination", false,
                    "exportBookmarksToPdfDestination", "false"),
        export_flag(I::notes, "--notes", "comments as annotations; plain PDF only (-f PDF)", true,
                    "notes", "ExportNotes", false, "exportNotes", "false"),
        export_flag(I::notes_in_margin, "--notes-in-margin",
                    "comments in the page margin; refused: LibreOffice 7.4 has no such export",
                    true, "notes_in_margin", "ExportNotesInMargin", false, "exportNotesInMargin",
                    "false"),
        export_flag(I::notes_pages, "--notes-pages",
                    "presentations: a notes page after the slides for each slide", true,
                    "notes_pages", "ExportNotesPages", false, "exportNotesPages", "false"),
        export_flag(I::only_notes_pages, "--only-notes-pages",
                    "with --notes-pages: the notes pages only", true, "only_notes_pages",
                    "ExportOnlyNotesPages", false, "exportOnlyNotesPages", "false"),
        export_flag(I::hidden_slides, "--hidden-slides", "presentations: hidden slides too", true,
                    "hidden_slides", "ExportHiddenSlides", false, "exportHiddenSlides", "false"),
        export_flag(I::placeholders, "--placeholders", "placeholder fields' text drawn", true,
                    "placeholders", "ExportPlaceholders", false, "exportPlaceholders", "false"),
        export_flag(I::skip_empty_pages, "--skip-empty-pages",
                    "the empty pages the office inserts are left out (the default)", true,
                    "skip_empty_pages", "IsSkipEmptyPages", true, "skipEmptyPages", "false"),
        export_flag(I::keep_empty_pages, "--keep-empty-pages",
                    "the empty pages the office inserts are kept", false, "keep_empty_pages",
                    "IsSkipEmptyPages", true),
        export_flag(I::no_form_fields, "--no-form-fields",
                    "form controls drawn, not exported as fields", false, "no_form_fields",
                    "ExportFormFields", true, "exportFormFields", "true"),
        export_flag(I::duplicate_field_names, "--duplicate-field-names",
                    "form fields keep a name they share (else numbered: name_2)", true,
                    "duplicate_field_names", "AllowDuplicateFieldNames", false,
                    "allowDuplicateFieldNames", "false"),
        export_flag(I::relative_links, "--relative-links",
                    "links to files stay relative (else absolute file:// addresses)", true,
                    "relative_links", "ExportLinksRelativeFsys", false, "exportLinksRelativeFsys",
                    "false"),
        export_flag(I::office_link_targets, "--office-link-targets",
                    "links to office documents lead to the PDF of the same name", true,
                    "office_link_targets", "ConvertOOoTargetToPDFTarget", false,
                    "convertOooTargetToPdfTarget", "false"),
        export_flag(I::lossless_images, "--lossless-images",
                    "images compressed without loss (no JPEG)", true, "lossless_images",
                    "UseLosslessCompression", false, "losslessImageCompression", "false"),
    };
    std::vector<SettingRow> rows;
    // Only the finished rows leave the function, in the order written; the builders around them
    // are dropped.
    for (const Row& each : flags) rows.push_back(each.row);
    return rows;
}

std::vector<SettingRow> page_and_image_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // --no-index-refresh stores false in a step whose default is true, while the route's
    // updateIndexes states that stored value directly. The page ranges report as "page_ranges"
    // because "pages" already belongs to the first and last page. For max_dpi the list decides:
    // 150 is taken, 200 is refused.
    return {
        row(I::no_index_refresh, K::flag)
            .cli("--no-index-refresh", S::long_name, "",
                 "tables of contents and other indexes as the document stored them; default: "
                 "refreshed")
            .sets(false)
            .convert("no_index_refresh")
            .gotenberg("updateIndexes", G::flag, "true")
            .report("no_index_refresh")
            .macro_step("update_indexes", "", true)
            .row,
        row(I::pages, K::text)
            .cli("--pages", S::long_name, "ranges",
                 "pages to export in the office's syntax, e.g. 1-3,5,7- (not with -s or -e); "
                 "default: all")
            .parse(pages_setting, "page ranges such as 1-3,5,7-")
            .convert("pages")
            .report("page_ranges")
            .macro_step("page_range", "", std::string())
            .row,
        row(I::jpeg_quality, K::number)
            .cli("--jpeg-quality", S::long_name, "number",
                 "JPEG quality of images, 1 to 100, over -o's; default: -o's")
            .convert("jpeg_quality")
            .report("jpeg_quality")
            .filter_data("Quality", 80L)
            .range(1, 100)
            .row,
        row(I::max_dpi, K::number)
            .cli("--max-dpi", S::long_name, "75 | 150 | 300 | 600 | 1200",
                 "images reduced to this resolution, over -o's; default: -o's")
            .convert("max_dpi")
            .report("max_dpi")
            .filter_data("MaxImageResolution", 300L)
            .range(0, 0, "75 | 150 | 300 | 600 | 1200")
            .row,
    };
}

// A viewer preference: the Gotenberg field `name`, reached by --viewer name=VALUE.
Row viewer_row(SettingId id, std::string_view name, GotenbergValue form,
               std::string_view route_default, std::string_view report_key,
               std::string_view property, SettingValue profile_default, long min = 0,
               long max = 0) {
    // The kind follows from the route's form: a flag stays a flag, anything else becomes a number.
    // A number row has to pass its limits, because the defaults of 0 and 0 would let 0 alone
    // through; for flags route_value ignores them.
    Row made = row(id, form == GotenbergValue::flag ? ValueKind::flag : ValueKind::number)
                   .gotenberg(name, form, route_default)
                   .report(report_key)
                   .filter_data(property, std::move(profile_default))
                   .range(min, max)
                   .via("viewer");
    // A flag row gets the sense "given means true", so a switch for it is not inverted. Number
    // rows have no such value.
    if (form == GotenbergValue::flag) made.sets(true);
    return made;
}

std::vector<SettingRow> viewer_rows() {
    using I = SettingId;
    using G = GotenbergValue;
    // The first row is the entry point: it has the option and the form field and no `via`, so
    // row_via cannot return it as one of its own keys. The rest have neither option nor form field
    // and are reached through it or by their Gotenberg name. Several route defaults differ from
    // the profile's: initialPage is 0 against 1, magnification 0 against 1, firstPageOnLeft false
    // against true.
    const Row rows[] = {
        row(I::viewer, ValueKind::built_in, &kViewer)
            .cli("--viewer", CliSpelling::long_name, "key=value",
                 "a viewer preference by the Gotenberg route's name, repeatable, e.g. "
                 "pageLayout=2 or hideViewerToolbar=true; default: the profile's")
            .convert("viewer"),
        // The office's values: initialView 0 page only, 1 outline, 2 thumbnails; magnification
        // 0 default, 1 whole page, 2 width, 3 visible width, 4 zoom; pageLayout 0 default,
        // 1 single page, 2 one column, 3 two columns; openBookmarkLevels -1 all.
        viewer_row(I::initial_view, "initialView", G::number, "0", "viewer_initialView",
                   "InitialView", 0L, 0, 2),
        viewer_row(I::initial_page, "initialPage", G::number, "0", "viewer_initialPage",
                   "InitialPage", 1L, 0, 999999),
        viewer_row(I::magnification, "magnification", G::number, "0", "viewer_magnification",
                   "Magnification", 1L, 0, 4),
        viewer_row(I::zoom, "zoom", G::number, "100", "viewer_zoom", "Zoom", 100L, 1, 6400),
        viewer_row(I::page_layout, "pageLayout", G::number, "0", "viewer_pageLayout", "PageLayout",
                   1L, 0, 3),
        viewer_row(I::first_page_on_left, "firstPageOnLeft", G::flag, "false",
                   "viewer_firstPageOnLeft", "FirstPageOnLeft", true),
        viewer_row(I::resize_window, "resizeWindowToInitialPage", G::flag, "false",
                   "viewer_resizeWindowToInitialPage", "ResizeWindowToInitialPage", false),
        viewer_row(I::center_window, "centerWindow", G::flag, "false", "viewer_centerWindow",
                   "CenterWindow", false),
        viewer_row(I::full_screen, "openInFullScreenMode", G::flag, "false",
                   "viewer_openInFullScreenMode", "OpenInFullScreenMode", false),
        viewer_row(I::document_title, "displayPDFDocumentTitle", G::flag, "true",
                   "viewer_displayPDFDocumentTitle", "DisplayPDFDocumentTitle", false),
        viewer_row(I::hide_menubar, "hideViewerMenubar", G::flag, "false",
                   "viewer_hideViewerMenubar", "HideViewerMenubar", false),
        viewer_row(I::hide_toolbar, "hideViewerToolbar", G::flag, "false",
                   "viewer_hideViewerToolbar", "HideViewerToolbar", false),
        viewer_row(I::hide_window_controls, "hideViewerWindowControls", G::flag, "false",
                   "viewer_hideViewerWindowControls", "HideViewerWindowControls", false),
        viewer_row(I::transitions, "useTransitionEffects", G::flag, "true",
                   "viewer_useTransitionEffects", "UseTransitionEffects", false),
        viewer_row(I::bookmark_levels, "openBookmarkLevels", G::number, "-1",
                   "viewer_openBookmarkLevels", "OpenBookmarkLevels", -1L, -1, 10),
    };
    std::vector<SettingRow> table;
    // The copy keeps the viewer entry ahead of its keys; lookups do not depend on that, since they
    // match by name, but the table's order follows it.
    for (const Row& each : rows) table.push_back(each.row);
    return table;
}

std::vector<SettingRow> watermark_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // Two rows have a spelling per reader. row_value reads the colour as hex, so "FF0000" becomes
    // 16711680, while route_value wants that decimal number within 0 to 0xFFFFFF. Likewise the
    // angle 45 is stored as 450, and route_value takes 450 itself. The empty route defaults parse
    // to no value, so gotenberg_own_default adds nothing for these rows. Text defaults are written
    // std::string() to pick the variant's string alternative outright.
    return {
        row(I::watermark, K::text)
            .cli("--watermark", S::long_name, "text",
                 "the text across every page, drawn by the office's export; default: none")
            .convert("watermark")
            .gotenberg("nativeWatermarkText", G::text, "")
            .report("watermark")
            .filter_data("Watermark", std::string())
            .row,
        row(I::watermark_color, K::number)
            .cli("--watermark-color", S::long_name, "colour",
                 "the watermark's colour; default: the office's light grey")
            .parse(color_setting, "six hexadecimal digits RRGGBB", color_text)
            .convert("watermark_color")
            .gotenberg("nativeWatermarkColor", G::number, "")
            .report("watermark_color")
            .filter_data("WatermarkColor", 0L)
            .range(0, 0xFFFFFF)
            .row,
        row(I::watermark_font, K::text)
            .cli("--watermark-font", S::long_name, "name",
                 "the watermark's font; default: Helvetica (Liberation Sans)")
            .convert("watermark_font")
            .gotenberg("nativeWatermarkFontName", G::text, "")
            .report("watermark_font")
            .filter_data("WatermarkFontName", std::string())
            .row,
        row(I::watermark_height, K::number)
            .cli("--watermark-height", S::long_name, "points",
                 "the watermark's font height, 1 to 1000 points; default: fitted to the page")
            .convert("watermark_height")
            .gotenberg("nativeWatermarkFontHeight", G::number, "")
            .report("watermark_height")
            .filter_data("WatermarkFontHeight", 0L)
            .range(1, 1000)
            .row,
        row(I::watermark_angle, K::number)
            .cli("--watermark-angle", S::long_name, "degrees",
                 "the watermark's angle, -360 to 360 degrees; default: along the page's diagonal")
            .parse(angle_setting, "a number of degrees from -360 to 360", angle_text)
            .convert("watermark_angle")
            .gotenberg("nativeWatermarkRotateAngle", G::number, "")
            .report("watermark_angle")
            .filter_data("WatermarkRotateAngle", 0L)
            .range(-3600, 3600)
            .row,
    };
}

// The tiled watermark: the command line's flag repeats --watermark's text; the route names the
// text in a field of its own.
std::vector<SettingRow> tiled_watermark_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // The two rows act at different places: the flag is a macro step that has no text of its own,
    // the text is an export property. Neither row names the other's front, so the flag has no
    // Gotenberg field and the text has neither an option nor a /convert field.
    return {
        row(I::watermark_tiled, K::flag)
            .cli("--watermark-tiled", S::long_name, "",
                 "the --watermark text repeated over every page instead")
            .sets(true)
            .convert("watermark_tiled")
            .report("watermark_tiled")
            .macro_step("watermark_tiled", "", false)
            .row,
        row(I::tiled_watermark, K::text)
            .gotenberg("nativeTiledWatermarkText", G::text, "")
            .report("tiled_watermark")
            .filter_data("TiledWatermark", std::string())
            .row,
    };
}

// The document's properties: set in the loaded copy before the export, which writes each into
// the PDF's information dictionary and its XMP metadata alike, so that the two agree at every
// level.
std::vector<SettingRow> document_property_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    // The array is local, but its pointers lead to string literals, which live as long as the
    // program, so the rows can be used after this function returns.
    const struct {
        SettingId id;
        const char* option;
        const char* field;
        const char* help;
    } properties[] = {
        {I::title, "--title", "title",
         "the PDF's title (Info and XMP); default: the document's own"},
        {I::author, "--author", "author",
         "the PDF's author (Info and XMP); default: the document's own"},
        {I::subject, "--subject", "subject",
         "the PDF's subject (Info and XMP); default: the document's own"},
        {I::keywords, "--keywords", "keywords",
         "the PDF's keywords, one text (Info and XMP); default: the document's own"},
    };
    std::vector<SettingRow> rows;
    for (const auto& property : properties) {
        // One name serves as form field, report key and key of the macro step, so changing `field`
        // changes what three readers look for.
        rows.push_back(row(property.id, K::text)
                           .cli(property.option, S::long_name, "text", property.help)
                           .convert(property.field)
                           .report(property.field)
                           .macro_step("document_properties", property.field, std::string())
                           .row);
    }
    return rows;
}

// What Pravel does with the office's PDF. The verdict is Pravel's own field on the Gotenberg
// route too, which that API does not have; its default there is the same.
std::vector<SettingRow> after_export_rows() {
    // The option denies and the field affirms, hence convert_sense: with it verify=true is stored
    // as true. Under the usual sense flag_from_switch would follow sets(false) and store false for
    // the same request, turning the check off when it was asked for.
    return {
        row(SettingId::verify, ValueKind::flag)
            .cli("--no-verify", CliSpelling::long_name, "",
                 "the PDF is not checked against its level's rules; default: checked, and a PDF "
                 "that fails is not written (status 10)")
            .sets(false)
            .convert("verify")
            .convert_sense(SwitchSense::value)
            .gotenberg("verify", GotenbergValue::flag, "true")
            .report("verify")
            .after_export("verdict", true)
            .row,
    };
}

// The changes made to the office's PDF after the export (document/pdf_changes.h), in one pass
// over it; the repeated ones keep their values in DocumentSettings' lists.
std::vector<SettingRow> pdf_change_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // The relationship and MIME type apply to the next --attach, so their order among the options
    // matters and they cannot be collected independently of the files. The rows with hooks name no
    // effect, as their values do not go through the generic value of a row; creator and
    // attach_source are ordinary rows and do name one.
    return {
        row(I::creator, K::text)
            .cli("--creator", S::long_name, "text",
                 "the PDF's creator, the application it was made with (Info and XMP); default: "
                 "the office's name")
            .convert("creator")
            .report("creator")
            .after_export("creator", std::string())
            .row,
        row(I::meta, K::built_in, &kMetaHooks)
            .cli("--meta", S::long_name, "key=value",
                 "an entry of the PDF's Info dictionary, repeatable: a key of its own such as "
                 "Company, or Producer, CreationDate, ModDate, Trapped; default: none")
            .convert("meta")
            .row,
        row(I::metadata, K::built_in, &kMetadataHooks).gotenberg("metadata", G::text, "{}").row,
        row(I::attach_relationship, K::built_in, &kAttachRelationshipHooks)
            .cli("--attach-relationship", S::long_name, "relationship",
                 "the relationship of the next --attach: Source, Data, Alternative, Supplement "
                 "or Unspecified; default: Supplement")
            .convert("attach_relationship")
            .row,
        row(I::attach_mime, K::built_in, &kAttachMimeHooks)
            .cli("--attach-mime", S::long_name, "type",
                 "the MIME type of the next --attach; default: told from its content, then its "
                 "name")
            .convert("attach_mime")
            .row,
        row(I::attach, K::built_in, &kAttachHooks)
            .cli("--attach", S::long_name, "file",
                 "a file embedded in the PDF, repeatable; PDF/A-3b, plain PDF and PDF/UA take "
                 "any file, PDF/A-2b PDF/A-1 and PDF/A-2 files only, PDF/A-1 none; default: none")
            .convert("attach")
            .gotenberg("embeds", G::text, "")
            .uploaded()
            .row,
        row(I::embeds_metadata, K::built_in, &kEmbedsMetadataHooks)
            .gotenberg("embedsMetadata", G::text, "{}")
            .row,
        row(I::attach_source, K::flag)
            .cli("--attach-source", S::long_name, "",
                 "the input document itself embedded in the PDF (relationship Source)")
            .sets(true)
            .convert("attach_source")
            .gotenberg("addOriginalDocumentAsStream", G::flag, "false")
            .report("attach_source")
            .after_export("attach_source", false)
            .row,
    };
}

// The electronic invoice embedded in a PDF/A-3b file, and its three facts.
std::vector<SettingRow> invoice_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // The four rows share the effect "facturx", so they are parts of one change and not four
    // separate ones. Type, version and level have no parser: row_value takes any non-empty text
    // for them, and the words listed in the help are not enforced by the table.
    return {
        row(I::facturx, K::text)
            .cli("--facturx", S::long_name, "xml",
                 "an electronic invoice (Factur-X, ZUGFeRD) embedded as factur-x.xml; PDF/A-3b "
                 "only; default: none")
            .convert("facturx")
            .gotenberg("facturxXml", G::text, "")
            .uploaded()
            .report("facturx")
            .after_export("facturx", std::string())
            .row,
        row(I::facturx_type, K::text)
            .cli("--facturx-document-type", S::long_name, "type",
                 "the invoice's document type: INVOICE, ORDER, ORDER_RESPONSE or ORDER_CHANGE; "
                 "default: INVOICE")
            .convert("facturx_document_type")
            .gotenberg("facturxDocumentType", G::text, "")
            .report("facturx_document_type")
            .after_export("facturx", std::string())
            .row,
        row(I::facturx_version, K::text)
            .cli("--facturx-version", S::long_name, "version",
                 "the Factur-X version the invoice follows; default: 1.0")
            .convert("facturx_version")
            .gotenberg("facturxVersion", G::text, "")
            .report("facturx_version")
            .after_export("facturx", std::string())
            .row,
        row(I::facturx_level, K::text)
            .cli("--facturx-conformance-level", S::long_name, "level",
                 "the invoice's profile: MINIMUM, BASIC WL, BASIC, EN 16931, EXTENDED or "
                 "XRECHNUNG; default: the one its XML names")
            .convert("facturx_conformance_level")
            .gotenberg("facturxConformanceLevel", G::text, "")
            .report("facturx_conformance_level")
            .after_export("facturx", std::string())
            .row,
    };
}

// The changes of the pages themselves: forms drawn into them, pages turned.
std::vector<SettingRow> page_change_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // rotate is held to its list, not to its limits: 45 lies between -270 and 270 and is still
    // refused. rotate_pages shares the effect "rotate" and narrows it; its empty default stands
    // for every page.
    return {
        row(I::flatten, K::flag)
            .cli("--flatten", S::long_name, "",
                 "form fields and annotations drawn into the page content and removed")
            .sets(true)
            .convert("flatten")
            .gotenberg("flatten", G::flag, "false")
            .report("flatten")
            .after_export("flatten", false)
            .row,
        row(I::rotate, K::number)
            .cli("--rotate", S::long_name, "degrees",
                 "pages turned clockwise by 90, 180 or 270 degrees (-90 and the like "
                 "counter-clockwise); default: 0")
            .convert("rotate")
            .gotenberg("rotateAngle", G::number, "0")
            .report("rotate")
            .after_export("rotate", 0L)
            .range(-270, 270, "0 | 90 | 180 | 270 | -90 | -180 | -270")
            .row,
        row(I::rotate_pages, K::text)
            .cli("--rotate-pages", S::long_name, "ranges",
                 "the pages --rotate turns, e.g. 1-3,5 or 4-; default: every page")
            .convert("rotate_pages")
            .gotenberg("rotatePages", G::text, "")
            .report("rotate_pages")
            .after_export("rotate", std::string())
            .row,
    };
}

// The changes made after the verdict. The passwords come from the command line's files
// (--open-password-file, --owner-password-file, read as --password-file is) or a form's fields;
// they are secrets, reported as "***". A permission the route takes away is one of its allow*
// flags.
std::vector<SettingRow> encryption_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // The two password rows have no option name, so a search of the rows by option does not find
    // them. The permissions go through permissions_setting, which makes "print, copy" and
    // "print,copy" the same stored text.
    std::vector<SettingRow> rows = {
        row(I::open_password, K::text)
            .convert("open_password")
            .gotenberg("userPassword", G::text, "")
            .report("open_password")
            .after_export("encryption", std::string())
            .secret()
            .row,
        row(I::owner_password, K::text)
            .convert("owner_password")
            .gotenberg("ownerPassword", G::text, "")
            .report("owner_password")
            .after_export("encryption", std::string())
            .secret()
            .row,
        row(I::permissions, K::text)
            .cli("--permissions", S::long_name, "list",
                 "with a password: the only permissions the encrypted PDF grants, of "
                 "print,copy,modify,annotate,fill,assemble, or none; default: all")
            .parse(permissions_setting,
                   "a comma-separated list of print, copy, modify, annotate, fill, assemble, "
                   "or none")
            .convert("permissions")
            .report("permissions")
            .after_export("encryption", std::string())
            .row,
    };
    const struct {
        SettingId id;
        const char* field;
        const char* report_key;
    } allowed[] = {
        {I::allow_printing, "allowPrinting", "allow_printing"},
        {I::allow_copying, "allowCopying", "allow_copying"},
        {I::allow_modifying, "allowModifying", "allow_modifying"},
        {I::allow_annotating, "allowAnnotating", "allow_annotating"},
        {I::allow_filling, "allowFillingForms", "allow_filling_forms"},
        {I::allow_assembling, "allowAssembling", "allow_assembling"},
    };
    // Each permission is a flag of its own on the route, where the command line has one list.
    // Route default and profile default are both true, so gotenberg_own_default stays silent and a
    // permission is lost only when a request says false.
    for (const auto& permission : allowed) {
        rows.push_back(row(permission.id, K::flag)
                           .sets(true)
                           .gotenberg(permission.field, G::flag, "true")
                           .report(permission.report_key)
                           .after_export("encryption", true)
                           .row);
    }
    return rows;
}

std::vector<SettingRow> split_rows() {
    using S = CliSpelling;
    using K = ValueKind;
    using I = SettingId;
    using G = GotenbergValue;
    // The span stays plain text because its meaning depends on the mode, which is another row: "2"
    // is a page count with intervals, "1-2,5" a list of ranges with pages. A row is parsed by
    // itself, so the two cannot be checked against each other here.
    return {
        row(I::split_mode, K::text)
            .cli("--split", S::long_name, "pages | intervals",
                 "the PDF cut into parts <stem>_<n>.pdf, by --split-span: page ranges, or "
                 "intervals of that many pages; not with PDF/UA; default: one PDF")
            .parse(split_mode_setting, "pages or intervals")
            .convert("split")
            .gotenberg("splitMode", G::text, "")
            .report("split")
            .after_export("split", std::string())
            .row,
        row(I::split_span, K::text)
            .cli("--split-span", S::long_name, "span",
                 "with --split: the pages per part (intervals), or the page ranges, one part each "
                 "(pages), e.g. 1-2,5")
            .convert("split_span")
            .gotenberg("splitSpan", G::text, "")
            .report("split_span")
            .after_export("split", std::string())
            .row,
        row(I::split_unify, K::flag)
            .cli("--split-unify", S::long_name, "",
                 "with --split pages: the ranges in one part, in the order named")
            .sets(true)
            .convert("split_unify")
            .gotenberg("splitUnify", G::flag, "false")
            .report("split_unify")
            .after_export("split", false)
            .row,
    };
}

std::vector<SettingRow> added_rows() {
    std::vector<SettingRow> rows;
    // The order of the groups is the order of the rows in the table. Elements of an initializer
    // list are const, so each group is copied out of it; the cost arises once, while the table is
    // built.
    for (std::vector<SettingRow> group :
         {page_setup_rows(), export_choice_rows(), page_and_image_rows(), viewer_rows(),
          watermark_rows(), tiled_watermark_rows(), document_property_rows(), after_export_rows(),
          pdf_change_rows(), invoice_rows(), page_change_rows(), encryption_rows(), split_rows()}) {
        rows.insert(rows.end(), group.begin(), group.end());
    }
    return rows;
}

std::vector<SettingRow> unimplemented_rows() {
    using G = GotenbergValue;
    // This group goes into the table last, and its final row is the one setting_row falls back to.
    // Adding a group after it would change that fallback.
    const Row rows[] = {
        unimplemented("downloadFrom", G::text, "[]"),
        unimplemented("watermarkSource", G::text, ""),
        unimplemented("watermarkExpression", G::text, ""),
        unimplemented("watermarkPages", G::text, ""),
        unimplemented("watermarkOptions", G::text, "{}"),
        unimplemented("stampSource", G::text, ""),
        unimplemented("stampExpression", G::text, ""),
        unimplemented("stampPages", G::text, ""),
        unimplemented("stampOptions", G::text, "{}"),
    };
    std::vector<SettingRow> table;
    for (const Row& each : rows) table.push_back(each.row);
    return table;
}

// A number written plainly: digits, a minus sign before them at most.
std::optional<long> plain_number(const std::string& text) {
    // rfind with position 0 can match at the very start only, so this tests for a leading minus
    // sign and gives the index of the first digit.
    const std::size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    // Equal sizes mean there is no digit at all, as in "" or "-". The search then refuses whatever
    // is not a digit after the sign, so "+5", " 5", "1e3" and "--5" never reach whole_number.
    if (text.size() == digits ||
        text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return std::nullopt;
    }
    return whole_number(text);
}

// Lets one string be both the text shown to users and the list checked against. Words are split at
// white space and the bars fail plain_number, so "75 | 150" gives 75 and 150. The spaces are
// required: "75|150" would be one word and give nothing.
std::vector<long> choice_numbers(std::string_view choices) {
    std::vector<long> numbers;
    std::istringstream in{std::string(choices)};
    for (std::string word; in >> word;) {
        if (const std::optional<long> number = plain_number(word)) numbers.push_back(*number);
    }
    return numbers;
}

}  // namespace

// The table is built on the first call, once even if threads race for it, and is const afterwards,
// so pointers and references to its rows stay valid. The functions that make the rows must not
// call this one or a lookup, because entering the initialisation again is undefined; kViewer's
// hook does look up a row, but only when it is run.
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

// Searches from the front and returns the first row with the id. For SettingId::not_implemented
// that is merely the first of several rows, so such fields have to be looked up by name.
const SettingRow& setting_row(SettingId id) {
    for (const SettingRow& row : setting_table()) {
        if (row.id == id) return row;
    }
    // Reached when no row has the id. The caller still gets a valid reference, to a row of kind
    // not_implemented, for which route_value returns nothing.
    return setting_table().back();
}

const SettingRow* convert_field_row(std::string_view name) {
    for (const SettingRow& row : setting_table()) {
        // Rows without a /convert field have an empty name. Without the first test an empty `name`
        // would match one of them, such as the row of -C.
        if (!row.convert_field.empty() && row.convert_field == name) return &row;
    }
    return nullptr;
}

const SettingRow* row_via(std::string_view via, std::string_view key) {
    for (const SettingRow& row : setting_table()) {
        // Both parts have to match: a Gotenberg field that exists but is not a viewer key, such as
        // "landscape", is not found through "viewer".
        if (!row.via.empty() && row.via == via && row.gotenberg.name == key) return &row;
    }
    return nullptr;
}

const SettingRow* gotenberg_field_row(std::string_view name) {
    for (const SettingRow& row : setting_table()) {
        // The empty test keeps option-only rows out of the result. Unimplemented fields are found
        // here as well, so a caller has to look at the row's kind before using it.
        if (!row.gotenberg.name.empty() && row.gotenberg.name == name) return &row;
    }
    return nullptr;
}

// Reads text in the row's own spelling where it has a parser and in the route's otherwise. For the
// watermark colour "0000FF" gives 255 here, while route_value refuses it because of the letters. A
// parser counts for text and number rows alone.
std::optional<SettingValue> row_value(const SettingRow& row, const std::string& text) {
    if (row.parse != nullptr && (row.kind == ValueKind::text || row.kind == ValueKind::number)) {
        return row.parse(text);
    }
    return route_value(row, text);
}

// Reads text strictly by the row's kind and ignores a parser. Nothing is returned for text that
// does not fit, and the reason is not told; accepted_values supplies the wording for a message.
std::optional<SettingValue> route_value(const SettingRow& row, const std::string& text) {
    if (row.kind == ValueKind::flag) {
        const std::optional<bool> flag = go_flag_value(text);
        return flag ? std::optional<SettingValue>(*flag) : std::nullopt;
    }
    if (row.kind == ValueKind::text) {
        // An empty text is no value, so a text setting cannot be set to "" this way. This is also
        // why an empty route default yields no default of its own.
        if (text.empty()) return std::nullopt;
        return SettingValue(text);
    }
    // built_in and not_implemented rows have no generic value: the first are handled by their
    // hooks, the second by comparison with a default text.
    if (row.kind != ValueKind::number) return std::nullopt;
    const std::optional<long> number = plain_number(text);
    if (!number) return std::nullopt;
    bool taken = false;
    if (row.choices.empty()) {
        taken = *number >= row.min && *number <= row.max;
    } else {
        // The list is parsed from its display text on each call, so message and check cannot drift
        // apart.
        const std::vector<long> choices = choice_numbers(row.choices);
        taken = std::find(choices.begin(), choices.end(), *number) != choices.end();
    }
    // Made in place: a number copied in through a temporary variant makes GCC 12 warn, under
    // the sanitizers, that its string alternative may be read uninitialised.
    if (!taken) return std::nullopt;
    return std::optional<SettingValue>(std::in_place, std::in_place_type<long>, *number);
}

// The parser's wording comes first because it describes what row_value takes. For a row that has
// both a parser and a Gotenberg field this is not the route's spelling; the viewer rows have no
// parser, so take_viewer's messages fit the check it makes.
std::string accepted_values(const SettingRow& row) {
    if (row.parse != nullptr) return std::string(row.parsed_values);
    if (row.kind == ValueKind::flag) return "true or false";
    if (row.kind == ValueKind::text) return "a text";
    if (!row.choices.empty()) return std::string(row.choices);
    return "a number from " + std::to_string(row.min) + " to " + std::to_string(row.max);
}

std::string value_text(const SettingValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const long* number = std::get_if<long>(&value)) return std::to_string(*number);
    // The string is what remains after bool and long. If SettingValue gained another alternative,
    // std::get would throw here.
    return std::get<std::string>(value);
}

// Gives a value back as the command line spells it: a stored angle of 450 becomes "45" and a
// colour of 255 "0000FF", where value_text would give "450" and "255".
std::string cli_value_text(const SettingRow& row, const SettingValue& value) {
    return row.unparse != nullptr ? row.unparse(value) : value_text(value);
}

// Turns a form's switch into the value to store. By default the switch means "as if the option
// were given": no_bookmarks=true stores false, no_bookmarks=false stores true. A switch that is
// off is thus an explicit opposite and not the same as a missing field.
SettingValue flag_from_switch(const SettingRow& row, bool given) {
    if (row.convert_sense == SwitchSense::value) return given;
    const bool* sets = std::get_if<bool>(&row.cli_value);
    // A row whose cli_value holds no bool is treated like one that sets false, so a flag row meant
    // to store true needs sets(true).
    const bool spelled = sets != nullptr && *sets;
    return given ? spelled : !spelled;
}

// The value a route request needs for a field it leaves out, and nothing where the profile already
// does the same. skipEmptyPages gives false because the profile has true; exportNotes gives
// nothing because both are false. Rows without a Gotenberg field or a generic value are passed
// over first.
std::optional<SettingValue> gotenberg_own_default(const SettingRow& row) {
    if (row.gotenberg.name.empty() || row.kind == ValueKind::not_implemented ||
        row.kind == ValueKind::built_in) {
        return std::nullopt;
    }
    const std::string text(row.gotenberg.default_value);
    const std::optional<SettingValue> value = route_value(row, text);
    // Variants of different types are never equal, so a flag row whose profile default were
    // written 0L instead of false would always seem to differ from the route's default.
    if (!value || *value == row.profile_default) return std::nullopt;
    return value;
}

}  // namespace pravel
