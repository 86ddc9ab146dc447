#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pdf/structure_mends.h"
#include "support/test_support.h"
#include "verify/pdf_builder.h"
#include "verify/verifier.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::PdfBuilder;
using test::ScratchDir;

// A tagged page as the office's PDF/UA export leaves it: a link annotation (a footnote's
// anchor) that no structure element refers to, on a page without the structure's tab order,
// and a Note element without an ID.
PdfBuilder office_like_pdf() {
    PdfBuilder pdf;
    pdf.objects = {
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [8 0 R] "
        "/StructParents 0 >>",
        PdfBuilder::stream("", "q 1 0 0 1 0 0 cm Q"),
        "<< /Type /StructTreeRoot /K 6 0 R /ParentTree 9 0 R /ParentTreeNextKey 1 >>",
        "<< /Type /StructElem /S /Document /P 5 0 R /K [7 0 R] >>",
        "<< /Type /StructElem /S /Note /P 6 0 R /K [] >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 10 20 20] /Border [0 0 0] /Contents (1) "
        "/Dest [3 0 R /XYZ 0 0 0] >>",
        "<< /Nums [0 []] >>",
    };
    return pdf;
}

std::set<std::string> failed_rules(const fs::path& pdf) {
    std::set<std::string> failed;
    for (const RuleFailure& failure : verify_pdf(CheckedPdf(pdf), Profile::pdfua1).failed) {
        failed.insert(failure.rule);
    }
    return failed;
}

// Each mend on the file that needs it: the rule it is for fails before and holds after, no other
// rule breaks, the file keeps its form (header, a plain cross-reference table, no object
// streams), and a file mended once needs it no more.
TEST(StructureMends, EachMendsItsRuleOnlyWhereTheFileNeedsIt) {
    const struct {
        bool (*mend)(EditedPdf&);
        const char* rule;
    } cases[] = {
        {set_structure_tab_order, "7.18.3-1"},
        {give_notes_ids, "7.9-1"},
        {tag_untagged_links, "7.18.5-1"},
    };
    const ScratchDir scratch;
    const fs::path office = scratch / "office.pdf";
    test::write_file(office, office_like_pdf().build());
    const std::set<std::string> before = failed_rules(office);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(before.count(c.rule), 1u);
        const fs::path mended = scratch / (std::string(c.rule) + ".pdf");
        {
            EditedPdf pdf(office);
            EXPECT_TRUE(c.mend(pdf));
            pdf.write(mended);
        }
        std::set<std::string> expected = before;
        expected.erase(c.rule);
        EXPECT_EQ(failed_rules(mended), expected);
        const std::string bytes = test::read_file(mended);
        EXPECT_EQ(bytes.rfind("%PDF-1.4\n", 0), 0u);
        EXPECT_NE(bytes.find("\nxref\n"), std::string::npos);
        EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
        EditedPdf again(mended);
        EXPECT_FALSE(c.mend(again));
    }
}

// A link already in a Link element, a note with an ID and a page in structure order are left as
// they are.
TEST(StructureMends, AFileThatNeedsNoneIsLeftAsItIs) {
    PdfBuilder built = office_like_pdf();
    built.objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [8 0 R] "
        "/StructParents 0 /Tabs /S >>";
    built.objects[5] = "<< /Type /StructElem /S /Document /P 5 0 R /K [7 0 R 10 0 R] >>";
    built.objects[6] = "<< /Type /StructElem /S /Note /P 6 0 R /K [] /ID (n1) >>";
    built.objects[7] =
        "<< /Type /Annot /Subtype /Link /Rect [10 10 20 20] /Border [0 0 0] /Contents (1) "
        "/Dest [3 0 R /XYZ 0 0 0] /StructParent 1 >>";
    built.objects[8] = "<< /Nums [0 [] 1 10 0 R] >>";
    built.objects.push_back(
        "<< /Type /StructElem /S /Link /P 6 0 R /K << /Type /OBJR /Obj 8 0 R >> >>");
    const ScratchDir scratch;
    const fs::path file = scratch / "tagged.pdf";
    test::write_file(file, built.build());
    EditedPdf pdf(file);
    EXPECT_FALSE(set_structure_tab_order(pdf));
    EXPECT_FALSE(give_notes_ids(pdf));
    EXPECT_FALSE(tag_untagged_links(pdf));
}

}  // namespace
}  // namespace pravel
