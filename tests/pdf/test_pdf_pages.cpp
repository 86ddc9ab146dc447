#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdf/edited_pdf.h"
#include "pdf/office_pdfs.h"
#include "pdf/page_ranges.h"
#include "pdf/pdf_flatten.h"
#include "pdf/pdf_rotate.h"
#include "pdf/pdf_split.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::office_pdf;
using test::read_file;
using test::ScratchDir;
using test::tool_output;

int pages_of(const fs::path& pdf) {
    return std::stoi(tool_output({"qpdf", "--show-npages", pdf.string()}));
}

// The text pdftotext finds on `page` of `pdf`, to tell which source page a part holds.
std::string page_text(const fs::path& pdf, int page) {
    const std::string n = std::to_string(page);
    return tool_output({"pdftotext", "-f", n, "-l", n, pdf.string(), "-"});
}

TEST(PageRanges, ItemsOpenEndsAndWhatIsRefused) {
    const struct {
        const char* text;
        std::vector<std::pair<int, int>> ranges;  // empty: refused
    } cases[] = {
        {"", {{1, 10}}},   {"3", {{3, 3}}},  {" 2 - 4 ,7", {{2, 4}, {7, 7}}},
        {"8-", {{8, 10}}}, {"-2", {{1, 2}}}, {"9-40", {{9, 10}}},
        {"11", {}},        {"4-2", {}},      {"0", {}},
        {"a", {}},         {"1,,2", {}},     {"1-2-3", {}},
    };
    for (const auto& c : cases) {
        std::string problem;
        const std::vector<PageRange> ranges = parse_page_ranges(c.text, 10, problem);
        std::vector<std::pair<int, int>> got;
        for (const PageRange& range : ranges) got.emplace_back(range.first, range.last);
        EXPECT_EQ(got, c.ranges) << "'" << c.text << "'";
        EXPECT_EQ(problem.empty(), !c.ranges.empty()) << "'" << c.text << "': " << problem;
    }
}

struct SplitCase {
    const char* name;
    SplitMode mode;
    const char* span;
    Unify unify;
    // Each part's pages, by their number in the source; for intervals, made from the span.
    std::vector<std::vector<int>> parts;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class Split : public testing::TestWithParam<SplitCase> {};

// The parts hold the source's pages asked for, in order, named <stem>_<n>.pdf, each in the
// source's PDF/A-2b form with its claim and output intent.
TEST_P(Split, PartsHoldThePagesAskedInTheSourcesForm) {
    const SplitCase& c = GetParam();
    ScratchDir scratch;
    const fs::path source = office_pdf("PDFA2");
    const int page_count = pages_of(source);
    ASSERT_GE(page_count, 5);
    std::vector<std::vector<int>> parts = c.parts;
    if (c.mode == SplitMode::intervals) {
        for (int page = 1; page <= page_count; ++page) {
            if ((page - 1) % std::stoi(c.span) == 0) parts.emplace_back();
            parts.back().push_back(page);
        }
    }
    const SplitResult result = split_pdf(source, {c.mode, c.span, c.unify}, scratch.path(), "doc");
    ASSERT_EQ(result.problem, "");
    ASSERT_EQ(result.parts.size(), parts.size());
    for (std::size_t n = 0; n < parts.size(); ++n) {
        const fs::path part = result.parts[n];
        EXPECT_EQ(part, scratch / ("doc_" + std::to_string(n + 1) + ".pdf"));
        ASSERT_EQ(pages_of(part), static_cast<int>(parts[n].size()));
        for (std::size_t p = 0; p < parts[n].size(); ++p) {
            EXPECT_EQ(page_text(part, static_cast<int>(p) + 1), page_text(source, parts[n][p]))
                << "part " << n + 1 << " page " << p + 1;
        }
        EditedPdf written(part);
        EXPECT_EQ(written.claim().pdfa_part, 2);
        EXPECT_TRUE(written.pdf().getRoot().getKey("/OutputIntents").isArray());
        EXPECT_EQ(read_file(part).substr(0, 8), read_file(source).substr(0, 8));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Split,
    testing::Values(
        SplitCase{"IntervalsOfTwo", SplitMode::intervals, "2", Unify::no, {}},
        SplitCase{"IntervalsOfFourLeaveAShortLast", SplitMode::intervals, "4", Unify::no, {}},
        SplitCase{"IntervalsUnifyIsForPagesOnly", SplitMode::intervals, "3", Unify::yes, {}},
        SplitCase{
            "PagesOnePartPerRange", SplitMode::pages, "1-2,4,8-", Unify::no, {{1, 2}, {4}, {8, 9}}},
        SplitCase{
            "PagesUnifiedInTheOrderNamed", SplitMode::pages, "4,1-2", Unify::yes, {{4, 1, 2}}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(Split, ARefusedSpanLeavesNothing) {
    ScratchDir scratch;
    for (const SplitRequest& request : {SplitRequest{SplitMode::intervals, "0", Unify::no},
                                        SplitRequest{SplitMode::intervals, "two", Unify::no},
                                        SplitRequest{SplitMode::pages, "1,999", Unify::no}}) {
        const SplitResult result = split_pdf(office_pdf("PDF"), request, scratch.path(), "doc");
        EXPECT_NE(result.problem, "") << request.span;
        EXPECT_TRUE(result.parts.empty());
        EXPECT_TRUE(fs::is_empty(scratch.path())) << request.span;
    }
}

// The office's default PDF/A-1 file is tagged (conformance A); a part without the structure
// tree claims B, the level it still meets.
TEST(Split, ATaggedClaimBecomesB) {
    ScratchDir scratch;
    const fs::path source = office_pdf("PDFA");
    ASSERT_EQ(EditedPdf(source).claim().pdfa_conformance, "A");
    const SplitResult result =
        split_pdf(source, {SplitMode::pages, "2", Unify::no}, scratch.path(), "doc");
    ASSERT_EQ(result.parts.size(), 1u) << result.problem;
    EditedPdf part(result.parts[0]);
    EXPECT_EQ(part.claim().pdfa_part, 1);
    EXPECT_EQ(part.claim().pdfa_conformance, "B");
    EXPECT_FALSE(part.pdf().getRoot().hasKey("/StructTreeRoot"));
    EXPECT_EQ(read_file(result.parts[0]).substr(0, 8), "%PDF-1.4");
}

// Rotation adds to what a page has, on the pages named only; a refused angle turns nothing.
TEST(Rotate, ThePagesNamedTurnByTheAngle) {
    ScratchDir scratch;
    const fs::path target = scratch / "out.pdf";
    {
        EditedPdf pdf(office_pdf("PDFA"));
        EXPECT_EQ(rotate_pages(pdf, 90, "2-3"), "");
        EXPECT_EQ(rotate_pages(pdf, 180, "3"), "");
        EXPECT_NE(rotate_pages(pdf, 45, ""), "");
        EXPECT_NE(rotate_pages(pdf, 360, ""), "");
        EXPECT_NE(rotate_pages(pdf, 90, "99"), "");
        pdf.write(target);
    }
    const std::string info = tool_output({"pdfinfo", "-f", "1", "-l", "4", target.string()});
    for (const char* line : {"Page    1 rot:   0\n", "Page    2 rot:   90\n",
                             "Page    3 rot:   270\n", "Page    4 rot:   0\n"}) {
        EXPECT_NE(info.find(line), std::string::npos) << line << info;
    }
    EXPECT_EQ(read_file(target).substr(0, 8), "%PDF-1.4");
}

// A text field with its appearance, put on the office's first page: the office's export of
// form controls cannot be had from a document here, and the flattening is qpdf's either way.
void add_text_field(EditedPdf& pdf, const std::string& value) {
    QPDF& q = pdf.pdf();
    QPDFObjectHandle appearance = q.makeIndirectObject(
        QPDFObjectHandle::newStream(&q, "BT /Helv 12 Tf 2 6 Td (" + value + ") Tj ET"));
    QPDFObjectHandle dictionary = appearance.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dictionary.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 20]"));
    dictionary.replaceKey(
        "/Resources",
        QPDFObjectHandle::parse("<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont "
                                "/Helvetica >> >> >>"));
    QPDFObjectHandle field = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /F 4 /Rect [100 700 300 720] >>"));
    field.replaceKey("/V", QPDFObjectHandle::newString(value));
    field.replaceKey("/AP", QPDFObjectHandle::newDictionary());
    field.getKey("/AP").replaceKey("/N", appearance);
    QPDFObjectHandle page = QPDFPageDocumentHelper(q).getAllPages().front().getObjectHandle();
    if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page.getKey("/Annots").appendItem(field);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", QPDFObjectHandle::newArray());
    form.getKey("/Fields").appendItem(field);
    q.getRoot().replaceKey("/AcroForm", form);
}

// The field's appearance becomes page content (its text is still there) and the widget and the
// form go; the office's pages stay.
TEST(Flatten, AFieldBecomesPageContentAndTheFormGoes) {
    ScratchDir scratch;
    const fs::path filled = scratch / "filled.pdf";
    const fs::path target = scratch / "flat.pdf";
    {
        EditedPdf pdf(office_pdf("PDF"));
        add_text_field(pdf, "Filled in by hand");
        pdf.write(filled);
    }
    EXPECT_NE(tool_output({"qpdf", "--json", "--json-key=acroform", filled.string()})
                  .find("\"hasacroform\": true"),
              std::string::npos);
    {
        EditedPdf pdf(filled);
        flatten(pdf);
        pdf.write(target);
    }
    const std::string form =
        tool_output({"qpdf", "--json", "--json-key=acroform", target.string()});
    EXPECT_NE(form.find("\"hasacroform\": false"), std::string::npos) << form;
    EXPECT_NE(page_text(target, 1).find("Filled in by hand"), std::string::npos);
    EXPECT_EQ(tool_output({"qpdf", "--json", "--json-key=pages", target.string()}).find("/Widget"),
              std::string::npos);
    EXPECT_EQ(pages_of(target), pages_of(office_pdf("PDF")));
}

}  // namespace
}  // namespace pravel
