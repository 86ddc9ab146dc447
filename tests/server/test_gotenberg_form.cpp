#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/command_line_options.h"
#include "server/gotenberg_form.h"
#include "settings/setting_table.h"

namespace pravel {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

using test::from_command_line;

// The form's error, or nothing when every field and the whole were taken.
std::optional<std::string> read_form(GotenbergForm& form, const Fields& fields,
                                     std::size_t files = 1) {
    for (const auto& [name, value] : fields) {
        if (std::optional<std::string> error = form.apply(name, value)) return error;
    }
    return form.finish(files);
}

// What the rows' values change in the office: each row's property (or macro member and key)
// with its value where it is not the profile's, the given ones over `defaults`.
std::map<std::string, SettingValue> office_effects(
    const DocumentSettings& settings, std::map<SettingId, SettingValue> defaults = {}) {
    for (const auto& [id, value] : settings.values) defaults[id] = value;
    std::map<std::string, SettingValue> effects;
    for (const SettingRow& row : setting_table()) {
        const auto value = defaults.find(row.id);
        if (value == defaults.end() || value->second == row.profile_default) continue;
        effects[std::string(row.effect.name) + "/" + std::string(row.effect.key)] = value->second;
    }
    return effects;
}

// The values the route sets where that API's defaults differ from the office profile's.
std::map<SettingId, SettingValue> route_defaults() { return GotenbergForm().settings().values; }

// That API's defaults are a plain PDF with bookmarks and images for print; each implemented
// field then gives exactly the options of its command-line counterpart.
TEST(GotenbergForm, FieldsMapAsTheCommandLineOptions) {
    const std::vector<std::string> defaults = {"-f", "PDF", "-b", "OOo", "-o", "Print"};
    const std::vector<std::pair<Fields, std::vector<std::string>>> cases = {
        {{}, {}},
        {{{"pdfa", "PDF/A-1b"}}, {"-f", "PDFA"}},
        {{{"pdfa", "PDF/A-2b"}}, {"-f", "PDFA2"}},
        {{{"pdfa", "PDF/A-3b"}}, {"-f", "PDFA3"}},
        {{{"pdfua", "true"}}, {"-f", "PDFUA"}},
        {{{"pdfa", "PDF/A-2b"}, {"pdfua", "1"}}, {"-f", "PDFA2UA"}},
        {{{"pdfa", ""}, {"pdfua", "false"}}, {}},
        {{{"nativePageRanges", "2-3"}}, {"-s", "2", "-e", "3"}},
        {{{"nativePageRanges", " 4 "}}, {"-s", "4", "-e", "4"}},
        {{{"nativePageRanges", "1 - 2"}}, {"-s", "1", "-e", "2"}},
        {{{"singlePageSheets", "True"}}, {"-C", "WHOLESPREADSHEETLAYOUT"}},
        {{{"quality", "80"}, {"reduceImageResolution", "true"}, {"maxImageResolution", "300"}},
         {"-o", "Screen"}},
        {{{"quality", "90"}, {"maxImageResolution", "600"}}, {}},
        // Other image settings are the office's own, as the long options give them.
        {{{"quality", "50"}}, {"--jpeg-quality", "50"}},
        {{{"reduceImageResolution", "true"}, {"maxImageResolution", "150"}},
         {"-o", "Screen", "--jpeg-quality", "90", "--max-dpi", "150"}},
        // Page ranges beyond one range are the office's syntax, as --pages.
        {{{"nativePageRanges", "1-3,5"}}, {"--pages", "1-3,5"}},
        {{{"nativePageRanges", "3-1"}}, {"--pages", "3-1"}},
        {{{"nativePageRanges", "7-"}}, {"--pages", "7-"}},
        {{{"exportBookmarks", "false"}}, {"--no-bookmarks"}},
        {{{"landscape", "true"}, {"exportNotes", "1"}}, {"--landscape", "--notes"}},
        {{{"skipEmptyPages", "true"}, {"exportFormFields", "false"}},
         {"--skip-empty-pages", "--no-form-fields"}},
        {{{"pageLayout", "3"}, {"hideViewerToolbar", "true"}, {"zoom", "150"}},
         {"--viewer", "pageLayout=3", "--viewer", "hideViewerToolbar=true", "--viewer",
          "zoom=150"}},
        {{{"nativeWatermarkText", "Draft"},
          {"nativeWatermarkColor", "16711680"},
          {"nativeWatermarkRotateAngle", "450"}},
         {"--watermark", "Draft", "--watermark-color", "FF0000", "--watermark-angle", "45"}},
        // Documented defaults are taken as sent.
        {{{"landscape", "false"},
          {"exportFormFields", "true"},
          {"updateIndexes", "T"},
          {"password", ""},
          {"metadata", "{}"},
          {"zoom", "100"},
          {"merge", "false"}},
         {}},
    };
    for (const auto& [fields, extra] : cases) {
        SCOPED_TRACE(fields.empty() ? std::string("(none)") : fields.front().first);
        GotenbergForm form;
        const std::optional<std::string> error = read_form(form, fields);
        ASSERT_FALSE(error) << *error;
        std::vector<std::string> arguments = defaults;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ConversionOptions cli = from_command_line(arguments);
        const DocumentSettings& options = form.settings();
        EXPECT_EQ(options.pdf_variant, cli.pdf_variant);
        EXPECT_EQ(options.pdf_level, cli.pdf_level);
        EXPECT_EQ(options.page_range_given, cli.page_range_given);
        EXPECT_EQ(options.page_range, cli.page_range);
        EXPECT_EQ(options.use_bookmarks, cli.use_bookmarks);
        EXPECT_EQ(options.optimize_for_print, cli.optimize_for_print);
        EXPECT_EQ(options.custom_params, cli.custom_params);
        EXPECT_EQ(office_effects(options), office_effects(cli, route_defaults()));
    }
    // The document's password goes to the office as one line of a --password-file would.
    GotenbergForm locked;
    ASSERT_FALSE(read_form(locked, {{"password", " tika "}}));
    EXPECT_EQ(locked.settings().passwords, std::vector<std::string>{" tika "});
}

TEST(GotenbergForm, WhatCannotBeObeyedIsRefusedByName) {
    const std::vector<std::pair<Fields, std::string>> cases = {
        {{{"stampSource", "text"}}, "form field 'stampSource' is not implemented by this server"},
        {{{"allowPrinting", "false"}}, "form field 'allowPrinting' is not implemented"},
        {{{"splitMode", "pages"}}, "form field 'splitMode' is not implemented"},
        {{{"watermarkSource", "text"}}, "form field 'watermarkSource' is not implemented"},
        {{{"landscape", "yes"}}, "form field 'landscape': value 'yes' is invalid"},
        {{{"pageLayout", "4"}}, "form field 'pageLayout': value '4' is invalid"},
        {{{"pdfa", "PDF/A-1a"}}, "form field 'pdfa': value 'PDF/A-1a' is invalid"},
        {{{"nativePageRanges", "0"}}, "form field 'nativePageRanges': value '0' is invalid"},
        {{{"nativePageRanges", "x-2"}}, "value 'x-2' is invalid"},
        {{{"nativePageRanges", "1,,2"}}, "value '1,,2' is invalid"},
        {{{"quality", "101"}}, "form field 'quality': value '101' is invalid"},
        {{{"maxImageResolution", "42"}}, "value '42' is invalid"},
        {{{"exportNotesInMargin", "true"}},
         "form field 'exportNotesInMargin' cannot be used: LibreOffice 7.4"},
        {{{"exportNotes", "true"}, {"pdfa", "PDF/A-2b"}},
         "form field 'exportNotes' cannot be used with PDF/A-2b"},
        {{{"displayPDFDocumentTitle", "false"}, {"pdfua", "true"}},
         "form field 'displayPDFDocumentTitle' false cannot be used with PDF/UA-1"},
        {{{"pdfa", "PDF/A-3b"}, {"pdfua", "true"}}, "form fields 'pdfa' and 'pdfua'"},
        {{{"merge", "true"}, {"pdfua", "true"}}, "form fields 'merge' and 'pdfua'"},
        {{{"format", "pdf"}}, "form field 'format' is unknown"},
    };
    for (const auto& [fields, text] : cases) {
        GotenbergForm form;
        const std::optional<std::string> error = read_form(form, fields, 2);
        ASSERT_TRUE(error) << fields.front().first << "=" << fields.front().second;
        EXPECT_NE(error->find(text), std::string::npos) << *error;
    }
    // One file is merged into itself: its structure tree stays, so PDF/UA can be kept.
    GotenbergForm single;
    EXPECT_FALSE(read_form(single, {{"merge", "true"}, {"pdfua", "true"}}, 1));
    EXPECT_TRUE(single.merge());
    EXPECT_TRUE(GotenbergForm::is_field("exportNotes"));
    EXPECT_FALSE(GotenbergForm::is_field("files"));
}

}  // namespace
}  // namespace pravel
