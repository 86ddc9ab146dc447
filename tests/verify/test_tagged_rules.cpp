/*
 * Checks the rules on tagged PDF by building small tagged pages and comparing the rule ids
 * reported with those each case expects. The function build turns a TaggedCase into the bytes of a
 * file; the test writes them to disk, opens them as a CheckedPdf and runs check_logical_structure
 * under the case's profile. Two tables feed the same test: one mostly varies the structure tree,
 * the other what the page draws inside or outside marked content. The cases write object numbers
 * by hand, so they depend on the order in which build appends objects.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/test_support.h"
#include "verify/pdf_builder.h"
#include "verify/rule_groups.h"

namespace pravel {
namespace {

using test::PdfBuilder;
using test::ScratchDir;
using test::write_file;

// A tagged one-page file: object 5 is the structure tree's root, object 6 its Document element,
// whose kids are objects 7 on (`elements`, each written without its dictionary's brackets);
// `extra` objects follow them. The page draws `content` with `resources`.
struct TaggedCase {
    // Ends the name of the test, so it must be unique within its table and made of letters, digits
    // and underscores.
    const char* name;
    Profile profile;
    // Element i becomes object 7 + i, and the texts refer to each other by these numbers: in a
    // table case 7 is the table, 8 its first row or section, and so on. Putting an element in the
    // middle shifts the later ones, and each reference to them has to follow. Some cases also
    // place an annotation or a form field here to give it a number.
    std::vector<std::string> elements;
    // The full set of rules expected to fail. An empty set means that the file must pass.
    std::set<std::string> failed;
    std::string catalog_entries = "/MarkInfo << /Marked true >> /Lang (en-US)";
    std::string root_entries = "";
    // The inside of the page's /Annots array, either a reference such as 9 0 R or a dictionary
    // written out in place.
    std::string annotations = "";
    // The default sets a matrix but paints nothing, so cases about the structure tree do not fail
    // for unmarked content on the page.
    std::string content = "q 1 0 0 1 0 0 cm Q";
    // The inside of the page's /Resources dictionary, needed when the content uses a name such as
    // /Fm or /Pr.
    std::string resources = "";
    // Complete objects, brackets or stream included, unlike the elements. Their numbers start at 7
    // plus the number of elements: after a single paragraph they are 8, 9 and so on.
    std::vector<std::string> extra = {};
};

// The builder starts with four objects. This function replaces the catalog, the page and the
// content, then appends the tree's root, the Document element, the case's elements and its extra
// objects. That order gives the objects the numbers the references rely on, so a new object may be
// added only at the end.
std::string build(const TaggedCase& test_case) {
    PdfBuilder pdf;
    // Names object 5 as the tree's root before that object exists. The first push_back below
    // supplies it.
    pdf.objects[0] =
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R " + test_case.catalog_entries + " >>";
    // The page measures 612 by 792. The case with an annotation at [800 800 800 800] needs it to
    // lie outside this box: there a missing description is accepted, while the same gap at [0 0 9
    // 9] breaks 7.18.1-2. /Tabs /S is written for every case, so the tab order does not differ
    // between pages with and without annotations. The conditional needs its brackets because +
    // binds more tightly than ?:.
    pdf.objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Tabs /S " +
        (test_case.annotations.empty() ? "" : "/Annots [" + test_case.annotations + "] ") +
        "/Resources << " + test_case.resources + " >> >>";
    pdf.objects[3] = PdfBuilder::stream("", test_case.content);
    // Becomes object 5, the number the catalog refers to, and names object 6 as its one child.
    pdf.objects.push_back("<< /Type /StructTreeRoot /K 6 0 R " + test_case.root_entries + " >>");
    std::string kids;
    // Collects the references ahead of the elements themselves, because Document has to be
    // appended first. Two elements give "7 0 R 8 0 R ".
    for (std::size_t i = 0; i < test_case.elements.size(); ++i) {
        // Objects 5 and 6 are the root and Document, hence the 7.
        kids += std::to_string(7 + i) + " 0 R ";
    }
    // Becomes object 6. Its /K names each entry of `elements`, also those whose own /P points to
    // another element.
    pdf.objects.push_back("<< /Type /StructElem /S /Document /P 5 0 R /K [" + kids + "] >>");
    for (const std::string& element : test_case.elements) {
        // Adds the brackets and the /Type, also to the entries that describe an annotation or a
        // field.
        pdf.objects.push_back("<< /Type /StructElem " + element + " >>");
    }
    for (const std::string& object : test_case.extra) pdf.objects.push_back(object);
    return pdf.build();
}

// The page's marked content: object 7 is a paragraph of MCID 0, 8 a form XObject the page
// draws as /Fm or an annotation's appearance, 9 the annotation.
std::vector<TaggedCase> marked_content_cases() {
    // Declares the file marked and gives it a language, so that failures in this table come from
    // the marked content and not from the catalog.
    const std::string ua = "/MarkInfo << /Marked true >> /Lang (en)";
    // The element claims MCID 0 on the page, object 3. It is the sole element in these cases,
    // which is why the first extra object is number 8.
    const std::vector<std::string> paragraph = {"/S /P /P 6 0 R /Pg 3 0 R /K 0"};
    // Binds the name /Fm, which the content draws with Do, to object 8, the first extra object.
    const std::string form = "/XObject << /Fm 8 0 R >>";
    // A form XObject that fills a square without any marking of its own. Whether that is a failure
    // depends on where the page draws it: between `tagged` and EMC it passes, and drawn by a bare
    // Do it breaks 7.1-3.
    const std::string square =
        PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 9 9 re f");
    // Opens the paragraph's marked content but does not close it, so each use has to supply its
    // EMC. When it is nested in an artifact two are needed, the first for this sequence and the
    // second for the artifact.
    const std::string tagged = "/P << /MCID 0 >> BDC ";
    // Values after the failed rules follow the field order: catalog, root, annotations, content,
    // resources, extra. The two ways of nesting an artifact and tagged content have rules of their
    // own, 7.1-1 and 7.1-2. The same unmarked fill breaks 7.1-3 under PDF/UA-1 and nothing under
    // PDF/A-2a. A malformed language in a property list is 6.7.4-1 under PDF/A-2a, 6.8.4-1 under
    // PDF/A-1a and 7.2-29 under PDF/UA-1.
    return {
        {"TaggedTextAndArtifactBackground",
         Profile::pdfua1,
         paragraph,
         {},
         ua,
         "",
         "",
         "/Artifact BMC 0 0 612 792 re f EMC " + tagged + "0 0 9 9 re f EMC"},
        {"ArtifactWithPropertyList",
         Profile::pdfua1,
         paragraph,
         {},
         ua,
         "",
         "",
         "/Artifact << /Type /Pagination >> BDC 0 0 9 9 re f EMC"},
        {"UnmarkedPath", Profile::pdfua1, paragraph, {"7.1-3"}, ua, "", "", "0 0 9 9 re f"},
        // Marked content without an MCID (a Span for its language) tags nothing.
        {"SpanIsNotTagging",
         Profile::pdfua1,
         paragraph,
         {"7.1-3"},
         ua,
         "",
         "",
         "/Span << /Lang (de) >> BDC 0 0 9 9 re f EMC"},
        {"ClippingPathDrawsNothing", Profile::pdfua1, paragraph, {}, ua, "", "", "0 0 9 9 re W n"},
        {"UnmarkedContentUnderPdfA2a", Profile::pdfa2a, paragraph, {}, ua, "", "", "0 0 9 9 re f"},
        {"ArtifactInsideTaggedContent",
         Profile::pdfua1,
         paragraph,
         {"7.1-1"},
         ua,
         "",
         "",
         tagged + "/Artifact BMC 0 0 9 9 re f EMC EMC"},
        {"TaggedContentInsideArtifact",
         Profile::pdfua1,
         paragraph,
         {"7.1-2"},
         ua,
         "",
         "",
         "/Artifact BMC " + tagged + "0 0 9 9 re f EMC EMC"},
        // A form XObject's content is marked by the sequence its Do stands in.
        {"FormDrawnInsideTaggedContent",
         Profile::pdfua1,
         paragraph,
         {},
         ua,
         "",
         "",
         tagged + "/Fm Do EMC",
         form,
         {square}},
        {"FormDrawnUnmarked",
         Profile::pdfua1,
         paragraph,
         {"7.1-3"},
         ua,
         "",
         "",
         "/Fm Do",
         form,
         {square}},
        {"FormTaggedAsAWholeDrawnUnmarked",
         Profile::pdfua1,
         paragraph,
         {},
         ua,
         "",
         "",
         "/Fm Do",
         form,
         {PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /StructParent 1",
                             "0 0 9 9 re f")}},
        {"ArtifactInsideFormDrawnInsideTaggedContent",
         Profile::pdfua1,
         paragraph,
         {"7.1-1"},
         ua,
         "",
         "",
         tagged + "/Fm Do EMC",
         form,
         {PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]",
                             "/Artifact BMC 0 0 9 9 re f EMC")}},
        // An annotation's appearance is tagged through the annotation, not its own content.
        {"UnmarkedAppearanceOfAnArtifactAnnotation",
         Profile::pdfua1,
         paragraph,
         {},
         ua,
         "",
         "9 0 R",
         "",
         "",
         {square,
          "<< /Type /Annot /Subtype /PrinterMark /Rect [0 0 9 9] "
          "/F 4 /AP << /N 8 0 R >> >>"}},
        {"TaggedPrinterMark",
         Profile::pdfua1,
         paragraph,
         {"7.18.8-1"},
         ua,
         "",
         "9 0 R",
         "",
         "",
         {square,
          "<< /Type /Annot /Subtype /PrinterMark /Rect [0 0 9 9] /F 4 "
          "/StructParent 1 /AP << /N 8 0 R >> >>"}},
        {"LanguageOfAPropertyList",
         Profile::pdfa2a,
         paragraph,
         {},
         ua,
         "",
         "",
         "",
         "/Span << /Lang (de-AT) >> BDC " + tagged + "0 0 9 9 re f EMC EMC"},
        {"NoLanguageInAPropertyList",
         Profile::pdfa2a,
         paragraph,
         {"6.7.4-1"},
         ua,
         "",
         "",
         "/Span << /Lang (not a language) >> BDC EMC"},
        {"NoLanguageInANamedPropertyListInPart1",
         Profile::pdfa1a,
         paragraph,
         {"6.8.4-1"},
         ua,
         "",
         "",
         "/Span /Pr BDC EMC",
         "/Properties << /Pr << /Lang (en_GB) >> >>"},
        {"NoLanguageInAPropertyListUnderPdfUa",
         Profile::pdfua1,
         paragraph,
         {"7.2-29"},
         ua,
         "",
         "",
         tagged + "/Span << /Lang (123) >> BDC EMC EMC"},
    };
}

// The table cases are easiest to follow on a grid. In UnevenRows row 8 has two cells and row 9
// one, which breaks 7.2-43; a /ColSpan of 2 on that one cell evens them out. In
// RowSpanPastTheLastRow a cell in the first of two rows spans 3, one row too many. In CellsOverlap
// the second cell of row 8 spans two rows and so takes column 2 of row 9 as well, where the cell
// spanning columns 1 and 2 meets it.
std::vector<TaggedCase> cases() {
    const std::string in_document = "/P 6 0 R ";
    return {
        {"Paragraph", Profile::pdfa2a, {"/S /P /P 6 0 R /K 0"}, {}},
        {"NotMarked", Profile::pdfa2a, {"/S /P /P 6 0 R"}, {"6.7.2.2-1"}, "/Lang (en)"},
        {"NotMarkedInPart1",
         Profile::pdfa1a,
         {"/S /P /P 6 0 R"},
         {"6.8.2.2-1"},
         "/MarkInfo << /Marked false >>"},
        {"LevelBNeedsNoStructure", Profile::pdfa2b, {"/S /Custom /P 6 0 R"}, {}, ""},
        {"UnmappedType", Profile::pdfa2a, {"/S /Custom /P 6 0 R"}, {"6.7.3.4-1"}},
        {"MappedType",
         Profile::pdfa2a,
         {"/S /Custom /P 6 0 R"},
         {},
         "/MarkInfo << /Marked true >>",
         "/RoleMap << /Custom /Inner /Inner /P >>"},
        {"CircularMapping",
         Profile::pdfa2a,
         {"/S /A /P 6 0 R"},
         {"6.7.3.4-1", "6.7.3.4-2"},
         "/MarkInfo << /Marked true >>",
         "/RoleMap << /A /B /B /A >>"},
        {"StandardTypeRemapped",
         Profile::pdfa2a,
         {"/S /P /P 6 0 R"},
         {"6.7.3.4-3"},
         "/MarkInfo << /Marked true >>",
         "/RoleMap << /P /Note1 >>"},
        // The office's own role map names standard types as themselves: no loop, and no
        // remapping under PDF/A; PDF/UA-1 forbids any entry for a standard type.
        {"OfficesIdentityMapsUnderPdfA1",
         Profile::pdfa1a,
         {"/S /TD /P 6 0 R"},
         {},
         "/MarkInfo << /Marked true >>",
         "/RoleMap << /TD /TD /Plain#20Text /P /P /P >>"},
        {"OfficesIdentityMapsUnderPdfA2",
         Profile::pdfa2a,
         {"/S /TD /P 6 0 R"},
         {},
         "/MarkInfo << /Marked true >>",
         "/RoleMap << /TD /TD /Plain#20Text /P >>"},
        {"StandardToStandardUnderPdfA2",
         Profile::pdfa2a,
         {"/S /P /P 6 0 R"},
         {},
         "/MarkInfo << /Marked true >>",
         "/RoleMap << /P /Span >>"},
        {"MalformedLanguage", Profile::pdfa2a, {"/S /P /P 6 0 R /Lang (en_US)"}, {"6.7.4-1"}},
        {"TreeLoops", Profile::pdfa2a, {"/S /Div /P 6 0 R /K [6 0 R 7 0 R]"}, {}},
        {"UniversalParagraph", Profile::pdfua1, {"/S /P /P 6 0 R"}, {}},
        {"UniversalSuspects",
         Profile::pdfua1,
         {"/S /P /P 6 0 R"},
         {"7.1-4"},
         "/MarkInfo << /Marked true /Suspects true >> /Lang (en)"},
        {"ElementWithoutParent", Profile::pdfua1, {"/S /P"}, {"7.1-12"}},
        {"FigureWithoutAlt", Profile::pdfua1, {"/S /Figure /P 6 0 R"}, {"7.3-1"}},
        {"FigureWithAlt", Profile::pdfua1, {"/S /Figure /P 6 0 R /Alt (A cat)"}, {}},
        {"FigureWithEmptyAlt", Profile::pdfua1, {"/S /Figure /P 6 0 R /Alt ()"}, {"7.3-1"}},
        {"FigureStandingForNoText", Profile::pdfua1, {"/S /Figure /P 6 0 R /ActualText ()"}, {}},
        {"AltOfUnknownLanguage",
         Profile::pdfua1,
         {"/S /Figure /P 6 0 R /Alt (A cat)"},
         {"7.2-22"},
         "/MarkInfo << /Marked true >>"},
        {"AltInheritsElementLanguage",
         Profile::pdfua1,
         {"/S /Sect /P 6 0 R /Lang (en) /K 8 0 R", "/S /Figure /P 7 0 R /Alt (A cat)"},
         {},
         "/MarkInfo << /Marked true >>"},
        {"CellOutsideRow",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K 8 0 R", "/S /TD /P 7 0 R"},
         {"7.2-3", "7.2-9"}},
        {"TableOfTwoHeads",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K [8 0 R 9 0 R 10 0 R]", "/S /THead /P 7 0 R", "/S /THead /P 7 0 R",
          "/S /TBody /P 7 0 R"},
         {"7.2-11"}},
        {"TableHeadWithoutBody",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K [8 0 R]", "/S /THead /P 7 0 R"},
         {"7.2-14"}},
        {"HeaderCellWithoutScope",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K 8 0 R", "/S /TR /P 7 0 R /K [9 0 R 10 0 R]", "/S /TH /P 8 0 R",
          "/S /TD /P 8 0 R"},
         {"7.5-1"}},
        {"HeaderCellWithScope",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K 8 0 R", "/S /TR /P 7 0 R /K [9 0 R 10 0 R]",
          "/S /TH /P 8 0 R /A << /O /Table /Scope /Column >>", "/S /TD /P 8 0 R"},
         {}},
        {"UnevenRows",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K [8 0 R 9 0 R]", "/S /TR /P 7 0 R /K [10 0 R 11 0 R]",
          "/S /TR /P 7 0 R /K 12 0 R", "/S /TD /P 8 0 R", "/S /TD /P 8 0 R", "/S /TD /P 9 0 R"},
         {"7.2-43"}},
        {"ColumnSpanEvensTheRows",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K [8 0 R 9 0 R]", "/S /TR /P 7 0 R /K [10 0 R 11 0 R]",
          "/S /TR /P 7 0 R /K 12 0 R", "/S /TD /P 8 0 R", "/S /TD /P 8 0 R",
          "/S /TD /P 9 0 R /A << /O /Table /ColSpan 2 >>"},
         {}},
        {"RowSpanPastTheLastRow",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K [8 0 R 9 0 R]", "/S /TR /P 7 0 R /K [10 0 R 11 0 R]",
          "/S /TR /P 7 0 R /K [12 0 R 13 0 R]", "/S /TD /P 8 0 R /A << /O /Table /RowSpan 3 >>",
          "/S /TD /P 8 0 R", "/S /TD /P 9 0 R", "/S /TD /P 9 0 R"},
         {"7.2-41"}},
        {"CellsOverlap",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K [8 0 R 9 0 R]", "/S /TR /P 7 0 R /K [10 0 R 11 0 R]",
          "/S /TR /P 7 0 R /K 12 0 R", "/S /TD /P 8 0 R",
          "/S /TD /P 8 0 R /A << /O /Table /RowSpan 2 >>",
          "/S /TD /P 9 0 R /A << /O /Table /ColSpan 2 >>"},
         {"7.2-15"}},
        {"HeadersNamedByIds",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K 8 0 R", "/S /TR /P 7 0 R /K [9 0 R 10 0 R]",
          "/S /TH /P 8 0 R /ID (h1)", "/S /TD /P 8 0 R /A << /O /Table /Headers [(h1)] >>"},
         {}},
        {"HeadersNamingAnUnknownId",
         Profile::pdfua1,
         {"/S /Table /P 6 0 R /K 8 0 R", "/S /TR /P 7 0 R /K [9 0 R 10 0 R]",
          "/S /TH /P 8 0 R /ID (h1)", "/S /TD /P 8 0 R /A << /O /Table /Headers [(h2)] >>"},
         {"7.5-1"}},
        {"ListItemOutsideList", Profile::pdfua1, {"/S /LI /P 6 0 R"}, {"7.2-17"}},
        {"ListCaptionNotFirst",
         Profile::pdfua1,
         {"/S /L /P 6 0 R /K [8 0 R 9 0 R]", "/S /LI /P 7 0 R", "/S /Caption /P 7 0 R"},
         {"7.2-40"}},
        {"MappedListItemInList",
         Profile::pdfua1,
         {"/S /L /P 6 0 R /K 8 0 R", "/S /Item /P 7 0 R"},
         {},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "/RoleMap << /Item /LI >>"},
        {"NoteWithoutId", Profile::pdfua1, {"/S /Note /P 6 0 R"}, {"7.9-1"}},
        {"NotesSharingAnId",
         Profile::pdfua1,
         {"/S /Note /P 6 0 R /ID (n1)", "/S /Note /P 6 0 R /ID (n1)"},
         {"7.9-2"}},
        {"FormulaWithoutAlt", Profile::pdfua1, {"/S /Formula /P 6 0 R"}, {"7.7-1"}},
        {"StrongAndWeakHeadings",
         Profile::pdfua1,
         {"/S /H /P 6 0 R", "/S /H1 /P 6 0 R"},
         {"7.4.4-3"}},
        {"TwoStrongHeadingsInOneNode",
         Profile::pdfua1,
         {"/S /H /P 6 0 R", "/S /H /P 6 0 R"},
         {"7.4.4-1"}},
        {"UntaggedAnnotation",
         Profile::pdfua1,
         {"/S /P /P 6 0 R"},
         {"7.18.1-1"},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "",
         "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /F 4 /Contents (Box) >>"},
        {"TaggedAnnotation",
         Profile::pdfua1,
         {"/S /Annot /P 6 0 R /K << /Type /OBJR /Obj 9 0 R >>", "/S /P /P 6 0 R",
          "/Subtype /Square /Rect [0 0 9 9] /F 4 /Contents (Box)"},
         {},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "",
         "9 0 R"},
        {"UndescribedAnnotationOffThePage",
         Profile::pdfua1,
         {"/S /Annot /P 6 0 R /K << /Type /OBJR /Obj 9 0 R >>", "/S /P /P 6 0 R",
          "/Subtype /Square /Rect [800 800 800 800] /F 4"},
         {},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "",
         "9 0 R"},
        {"UndescribedAnnotationOnThePage",
         Profile::pdfua1,
         {"/S /Annot /P 6 0 R /K << /Type /OBJR /Obj 9 0 R >>", "/S /P /P 6 0 R",
          "/Subtype /Square /Rect [0 0 9 9] /F 4"},
         {"7.18.1-2"},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "",
         "9 0 R"},
        {"WidgetOfAFieldWithoutDescription",
         Profile::pdfua1,
         {"/S /Form /P 6 0 R /K << /Type /OBJR /Obj 8 0 R >>",
          "/Subtype /Widget /FT /Tx /T (name) /Rect [0 0 9 9] /F 4"},
         {"7.18.1-3"},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "",
         "8 0 R"},
        {"WidgetOfAFieldWithTooltip",
         Profile::pdfua1,
         {"/S /Form /P 6 0 R /K << /Type /OBJR /Obj 8 0 R >>",
          "/Subtype /Widget /FT /Tx /T (name) /TU (Your name) /Rect [0 0 9 9] /F 4"},
         {},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "",
         "8 0 R"},
        {"TooltipOfUnknownLanguage",
         Profile::pdfua1,
         {"/S /Form /P 6 0 R /K << /Type /OBJR /Obj 8 0 R >>",
          "/Subtype /Widget /FT /Tx /T (name) /TU (Your name) /Rect [0 0 9 9] /F 4"},
         {"7.2-25"},
         "/MarkInfo << /Marked true >>",
         "",
         "8 0 R"},
        {"TooltipInLanguageOfItsFormElement",
         Profile::pdfua1,
         {"/S /Form /P 6 0 R /Lang (de) /K << /Type /OBJR /Obj 8 0 R >>",
          "/Subtype /Widget /FT /Tx /T (name) /TU (Ihr Name) /Rect [0 0 9 9] /F 4"},
         {},
         "/MarkInfo << /Marked true >>",
         "",
         "8 0 R"},
        {"LinkOutsideLinkElement",
         Profile::pdfua1,
         {"/S /P /P 6 0 R /K << /Type /OBJR /Obj 8 0 R >>",
          "/Subtype /Link /Rect [0 0 9 9] /F 4 /Contents (Home)"},
         {"7.18.5-1"},
         "/MarkInfo << /Marked true >> /Lang (en)",
         "",
         "8 0 R"},
    };
}

class TaggedRulesTest : public testing::TestWithParam<TaggedCase> {};

// Serves both tables. A case states its full result, so a rule that fires for a side effect of the
// setup has to be removed from the file or listed in the case.
TEST_P(TaggedRulesTest, BreaksItsRulesOnly) {
    const TaggedCase& test_case = GetParam();
    // Outlives `pdf`, which is declared later and therefore destroyed first.
    ScratchDir scratch;
    write_file(scratch / "case.pdf", build(test_case));
    const CheckedPdf pdf(scratch / "case.pdf");
    RuleReport report(test_case.profile);
    // Has to come to an end even if the tree refers back to itself: in TreeLoops object 7 lists
    // its parent 6 and itself as kids, and the case expects no failure.
    check_logical_structure(pdf, report);
    std::set<std::string> failed;
    // Repeated failures of one rule fall together here, since the cases do not count them.
    for (const RuleFailure& failure : report.failures()) failed.insert(failure.rule);
    EXPECT_EQ(failed, test_case.failed);
}

// Each of the two instantiations needs a prefix of its own, as they share the fixture and the
// test. The prefix also lets a test filter select one table.
INSTANTIATE_TEST_SUITE_P(Cases, TaggedRulesTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<TaggedCase>& info) {
                             return std::string(info.param.name);
                         });
// Runs the second table through the same test, with names such as
// MarkedContent/TaggedRulesTest.BreaksItsRulesOnly/UnmarkedPath.
INSTANTIATE_TEST_SUITE_P(MarkedContent, TaggedRulesTest, testing::ValuesIn(marked_content_cases()),
                         [](const testing::TestParamInfo<TaggedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pravel
