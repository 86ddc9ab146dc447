/*
 * Checks that form fields fill ConversionOptions as the command line does, and that bad values are
 * refused with a reason naming the field. from_form sends each field through apply_convert_field
 * into one shared options object and ends with finish_convert_fields; from_command_line builds the
 * options that expect_same compares with it. Refusals are tested on apply_convert_field alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/command_line_options.h"
#include "server/convert_form.h"

namespace pravel {
namespace {

using test::from_command_line;

// A refusal's reason, or nothing for no failure; a refusal always fails as a refused request.
std::optional<std::string> reason_of(const Failure& failure) {
    // Status and cause are checked here, so a test that looks only at the reason still holds a
    // refusal to both.
    if (!failure.failed()) return std::nullopt;
    EXPECT_EQ(failure.status, 10);
    EXPECT_EQ(failure.cause, "refused");
    return failure.reason;
}

ConversionOptions from_form(const std::vector<std::pair<std::string, std::string>>& fields) {
    ConversionOptions options;
    for (const auto& [name, value] : fields) {
        const std::optional<std::string> error =
            reason_of(apply_convert_field(options, name, value));
        // The message is evaluated only when the expectation fails, so an empty error is not
        // dereferenced.
        EXPECT_FALSE(error) << *error;
    }
    // This comes once, after the last field, when the options can be judged as a whole; it must
    // refuse nothing here.
    EXPECT_EQ(reason_of(finish_convert_fields(options)), std::nullopt);
    return options;
}

// Compares member by member, so an option without a line here goes unchecked. Passwords are not
// compared; they have their own test below.
void expect_same(const ConversionOptions& form, const ConversionOptions& cli) {
    EXPECT_EQ(form.pdf_variant, cli.pdf_variant);
    EXPECT_EQ(form.pdf_level, cli.pdf_level);
    EXPECT_EQ(form.page_range_given, cli.page_range_given);
    EXPECT_EQ(form.page_range, cli.page_range);
    EXPECT_EQ(form.optimize_for_print, cli.optimize_for_print);
    EXPECT_EQ(form.use_pagedef_for_ODS, cli.use_pagedef_for_ODS);
    EXPECT_EQ(form.custom_params, cli.custom_params);
    EXPECT_EQ(form.use_bookmarks, cli.use_bookmarks);
}

// Each field gives exactly the options its command-line counterpart gives.
TEST(ConvertForm, FieldsMapAsTheCommandLineOptions) {
    // Each case pairs form fields with the arguments that must have the same effect; "false" and
    // "0" equal giving no argument at all. A repeated level is repeated on both sides, so anything
    // the first value leaves behind must agree too. The value " 7x" is accepted as a number, and
    // must give what -s makes of it.
    const std::vector<
        std::pair<std::vector<std::pair<std::string, std::string>>, std::vector<std::string>>>
        cases = {
            {{}, {}},
            {{{"level", "pdfa2"}}, {"-f", "PDFA2"}},
            {{{"level", "PDF"}}, {"-fPDF"}},
            {{{"level", "PDFUA"}}, {"-f", "pdfua"}},
            {{{"level", "PDFA2UA"}, {"level", "PDFA3"}}, {"-f", "PDFA2UA", "-f", "PDFA3"}},
            {{{"first", "2"}}, {"-s", "2"}},
            {{{"last", "3"}}, {"-e", "3"}},
            {{{"first", "2"}, {"last", "5"}}, {"-s", "2", "-e", "5"}},
            {{{"first", " 7x"}}, {"-s", " 7x"}},
            {{{"images", "Print"}}, {"-o", "Print"}},
            {{{"images", "screen"}}, {"-o", "screen"}},
            {{{"large", "true"}}, {"-y", "Large"}},
            {{{"large", "Large"}}, {"-y", "Large"}},
            {{{"large", "false"}}, {}},
            {{{"whole_sheet", "true"}}, {"-C", "WHOLESPREADSHEETLAYOUT"}},
            {{{"whole_sheet", "0"}}, {}},
            {{{"csv_import", "59,34,76,1"}}, {"-C", "csv_import=59,34,76,1"}},
            {{{"bookmarks", "OOo"}}, {"-b", "OOo"}},
            {{{"bookmarks", "no"}}, {"-b", "No"}},
        };
    for (const auto& [fields, arguments] : cases) {
        // The trace shows just the first argument, so several cases share a label such as -f.
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.front());
        expect_same(from_form(fields), from_command_line(arguments));
    }
}

TEST(ConvertForm, RefusedValuesNameTheFieldAndTheValue) {
    // The texts are searched for within the reason, so some give only its beginning and leave out
    // the list of accepted values.
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
        {{"level", "PDFX"},
         "field 'level': value 'PDFX' is unexpected (use PDFA, PDFA2, PDFA3, PDFUA, PDFA2UA or "
         "PDF)"},
        {{"level", ""}, "field 'level': value '' is unexpected"},
        {{"first", "abc"}, "field 'first': value 'abc' is not a number"},
        {{"last", "99999999999"}, "field 'last': value '99999999999' is not a number"},
        {{"images", "Web"}, "field 'images': value 'Web' is unexpected (use Screen or Print)"},
        {{"large", "maybe"}, "field 'large': value 'maybe' is unexpected (use true or false)"},
        {{"whole_sheet", "Large"}, "field 'whole_sheet': value 'Large' is unexpected"},
        {{"csv_import", ""}, "field 'csv_import': value '' is unexpected"},
        {{"bookmarks", "yes"}, "field 'bookmarks': value 'yes' is unexpected (use OOo or No)"},
        {{"password", ""}, "field 'password': the value is empty"},
        {{"format", "PDF"}, "unknown field 'format'"},
    };
    for (const auto& [field, text] : cases) {
        ConversionOptions options;
        const std::optional<std::string> error =
            reason_of(apply_convert_field(options, field.first, field.second));
        // This has to be an ASSERT, since the next line dereferences the error.
        ASSERT_TRUE(error) << field.first;
        EXPECT_NE(error->find(text), std::string::npos) << *error;
    }
    EXPECT_TRUE(is_convert_field("csv_import"));
    EXPECT_TRUE(is_convert_field("password"));
    EXPECT_FALSE(is_convert_field("files"));
}

// Several password fields are tried in the order they came, as the lines of a --password-file.
TEST(ConvertForm, PasswordsKeepTheirOrderAndTheirBytes) {
    // The level between the two passwords shows that other fields do not disturb their order. The
    // leading space and the quotes must come through unchanged, with no trimming or unquoting.
    const ConversionOptions options = from_form(
        {{"password", "first"}, {"level", "PDF"}, {"password", " spaced \"quoted\" Grüße"}});
    EXPECT_EQ(options.passwords, (std::vector<std::string>{"first", " spaced \"quoted\" Grüße"}));
    EXPECT_TRUE(options.password_carrier.empty());  // made by the converter, per request
}

}  // namespace
}  // namespace pravel
