#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/pdf_engines_form.h"

namespace pravel {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The form's error, or nothing when every field and the whole were taken.
std::optional<std::string> read_form(PdfEnginesForm& form, const Fields& fields,
                                     std::size_t files = 1) {
    for (const auto& [name, value] : fields) {
        if (Failure error = form.apply(name, value); error.failed()) return error.reason;
    }
    if (Failure error = form.finish(files); error.failed()) return error.reason;
    return std::nullopt;
}

// Each route takes its own fields only, and pdfa and pdfua where the office re-renders alone;
// a value that asks for nothing is no request at all.
TEST(PdfEnginesForm, EachRouteTakesItsOwnFields) {
    struct Case {
        PdfOperation operation;
        Fields fields;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {PdfOperation::merge, {{"pdfua", "false"}, {"pdfa", ""}, {"metadata", "{}"}}, {}},
        {PdfOperation::merge, {{"pdfua", "1"}}, "form field 'pdfua' is not implemented"},
        {PdfOperation::merge, {{"pdfua", "maybe"}}, "form field 'pdfua': value 'maybe'"},
        {PdfOperation::merge,
         {{"nativePageRanges", "1-2"}},
         "form field 'nativePageRanges' is unknown"},
        {PdfOperation::metadata_read, {{"metadata", "{}"}}, "form field 'metadata' is unknown"},
        {PdfOperation::convert, {{"pdfa", "PDF/A-3b"}}, {}},
        {PdfOperation::convert, {{"pdfua", "true"}}, {}},
        {PdfOperation::convert,
         {{"pdfua", "false"}},
         "form fields 'pdfa' and 'pdfua': at least one"},
        {PdfOperation::convert, {}, "form fields 'pdfa' and 'pdfua': at least one"},
        {PdfOperation::convert, {{"flatten", "false"}}, "form field 'flatten' is unknown"},
        {PdfOperation::merge6, {{"resultFilename", "x.pdf"}, {"waitTimeout", "2.5"}}, {}},
        {PdfOperation::merge6, {{"waitTimeout", "soon"}}, "form field 'waitTimeout': value 'soon'"},
        {PdfOperation::merge6, {{"pdfa", "PDF/A-2b"}}, "form field 'pdfa' is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.empty() ? "no fields" : c.fields.front().first);
        PdfEnginesForm form(c.operation);
        const std::optional<std::string> error = read_form(form, c.fields, 2);
        if (!c.error) {
            EXPECT_EQ(error, std::nullopt);
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->rfind(*c.error, 0), 0u) << *error;
    }
}

// convert alone goes through the office (its PDF import) and at the level asked for; the other
// routes give the uploaded PDF to the steps after the export as a plain PDF; the merges merge.
TEST(PdfEnginesForm, OfficeStepLevelAndMerge) {
    PdfEnginesForm convert(PdfOperation::convert);
    ASSERT_EQ(read_form(convert, {{"pdfa", "PDF/A-2b"}, {"pdfua", "true"}}), std::nullopt);
    EXPECT_EQ(convert.office_step(), OfficeStep::import_pdf);
    EXPECT_EQ(convert.settings().pdf_level, PdfLevel::pdfa2b_ua1);
    EXPECT_FALSE(convert.merge());
    for (const PdfOperation operation :
         {PdfOperation::merge, PdfOperation::merge6, PdfOperation::metadata_read}) {
        PdfEnginesForm form(operation);
        ASSERT_EQ(read_form(form, {}), std::nullopt);
        EXPECT_EQ(form.office_step(), OfficeStep::skip);
        EXPECT_FALSE(form.settings().pdf_variant);
        EXPECT_EQ(form.settings().pdf_level, PdfLevel::none);
        EXPECT_EQ(form.merge(), operation != PdfOperation::metadata_read);
    }
    PdfEnginesForm named(PdfOperation::merge6);
    ASSERT_EQ(read_form(named, {{"resultFilename", "../both.pdf"}}), std::nullopt);
    EXPECT_EQ(named.output_stem(), "both");
}

// Every route is found by its path, and one whose setting is not implemented says so.
TEST(PdfEnginesForm, RoutesByPath) {
    EXPECT_EQ(pdf_operation("/forms/pdfengines/merge"), PdfOperation::merge);
    EXPECT_EQ(pdf_operation("/forms/pdfengines/metadata/read"), PdfOperation::metadata_read);
    EXPECT_EQ(pdf_operation("/merge"), PdfOperation::merge6);
    EXPECT_EQ(pdf_operation("/forms/pdfengines/merge/"), std::nullopt);
    EXPECT_EQ(pdf_operation("/forms/pdfengines"), std::nullopt);
    EXPECT_EQ(unserved_reason(PdfOperation::merge), "");
    EXPECT_EQ(unserved_reason(PdfOperation::convert), "");
    EXPECT_EQ(unserved_reason(PdfOperation::stamp),
              "POST /forms/pdfengines/stamp is not implemented by this server");
}

}  // namespace
}  // namespace pravel
