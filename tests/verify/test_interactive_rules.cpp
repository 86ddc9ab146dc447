/*
 * Builds one-page PDFs around annotations, actions, form fields, optional content and embedded
 * files, and checks that check_interactive reports exactly the rules each row expects. A row of
 * cases() gives fragments of PDF syntax, build() places them in the catalog, the page and the
 * numbered objects, and the test body writes the file, reads it back and compares sets of rule
 * numbers. The fragments refer to objects by number, so a change to the order in build() would
 * break the rows.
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

// A one-page file: object 5 is a form XObject an appearance may name, objects 6 on are
// `extra`.
struct InteractiveCase {
    // Serves as the test's name as well, so it has to be unique and free of blanks and
    // punctuation.
    const char* name;
    // Decides what a rule number means: 6.5.2-1 is about the annotation's type under pdfa1b and
    // about the catalog's additional actions under pdfa2b.
    Profile profile;
    // Items are written as direct dictionaries, one after the other. When the string is empty the
    // page gets no /Annots entry at all.
    std::string annotations;  // the page's Annots array's items
    // The whole set of rules to be reported, not a selection. Empty means that the file must pass.
    std::set<std::string> failed;
    // The members from here on have defaults, so most rows end at `failed`. Rows are filled in by
    // position: one that needs `extra` has to give both entry strings first, if only as "".
    std::string catalog_entries = "";
    std::string page_entries = "";
    // The first string becomes object 6 and the second object 7, one lower than in the graphics
    // tests, where two profiles come first.
    std::vector<std::string> extra = {};
};

// Replaces just the catalog and the page. Objects 2 and 4, the page tree and the contents, stay as
// the builder made them.
std::string build(const InteractiveCase& test_case) {
    PdfBuilder pdf;
    pdf.objects[0] = "<< /Type /Catalog /Pages 2 0 R " + test_case.catalog_entries + " >>";
    pdf.objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " +
        (test_case.annotations.empty() ? "" : "/Annots [" + test_case.annotations + "] ") +
        test_case.page_entries + " >>";
    // Has to be pushed before the extras, since kShown names it as 5 0 R. Its content is empty: an
    // appearance needs to exist here, not to paint anything.
    pdf.objects.push_back(
        PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""));
    for (const std::string& object : test_case.extra) pdf.objects.push_back(object);
    return pdf.build();
}

// What an annotation needs to pass the flag and appearance rules, so that a row breaks only what
// it adds. In PDF's annotation flags 4 is Print and 2 is Hidden, hence /F 6 in HiddenAnnotation is
// a printed annotation that is also hidden.
const std::string kShown = "/Type /Annot /Rect [0 0 10 10] /F 4 /AP << /N 5 0 R >> ";

// `entries` can add to kShown but not take away or replace, as a repeated key would leave two
// values in one dictionary. Rows that need other flags, no appearance or a different /AP therefore
// write out their whole annotation.
std::string annotation(const std::string& entries) { return "<< " + kShown + entries + " >>"; }

// Many rows come in pairs that differ in one entry or in the profile. The coloured square fails
// without an output intent and passes with an RGB one, whose profile is cut down to 16 + 4 + 112 =
// 132 bytes with the colour space at offset 16. /NeedAppearances breaks 6.4.1-3 in part 2 and
// 6.9-1 in part 1.
std::vector<InteractiveCase> cases() {
    // Ends in a blank so that a row can append its /A or /Contents entry directly.
    const std::string link = "/Subtype /Link ";
    // Some rows guard how far the check looks. ActionChainLoops has an action whose /Next is
    // itself, so the walk has to stop at what it has seen, while LaunchLaterInTheChain needs /Next
    // to be followed. UniversalReferenceXObject expects a failure for a form that neither catalog
    // nor page names. An empty /AA or /Requirements still counts as present. PDF/UA rows with
    // annotations set /Tabs /S, except the one that tests its absence, or 7.18.3-1 would be
    // reported too.
    return {
        {"PrintedLink", Profile::pdfa2b, annotation(link), {}},
        {"JavaScriptOnLink",
         Profile::pdfa2b,
         annotation(link + "/A << /S /JavaScript /JS (app.alert(1)) >>"),
         {"6.5.1-1"}},
        {"NamedActionOtherThanPaging",
         Profile::pdfa2b,
         annotation(link + "/A << /S /Named /N /Print >>"),
         {"6.5.1-2"}},
        {"LaunchLaterInTheChain",
         Profile::pdfa1b,
         annotation(link + "/A << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /Launch /F (x) >>] >>"),
         {"6.6.1-1"}},
        {"ActionChainLoops",
         Profile::pdfa2b,
         annotation(link + "/A 6 0 R"),
         {},
         "",
         "",
         {"<< /S /URI /URI (http://example.org/) /Next 6 0 R >>"}},
        {"SetOcgStateAllowedInPart1",
         Profile::pdfa1b,
         annotation(link + "/A << /S /SetOCGState /State [] >>"),
         {}},
        {"HiddenAnnotation",
         Profile::pdfa2b,
         "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 6 /AP << /N 5 0 R >> >>",
         {"6.3.2-2"}},
        {"AnnotationWithoutFlags",
         Profile::pdfa2b,
         "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
         {"6.3.2-1"}},
        {"PopupWithoutFlags",
         Profile::pdfa2b,
         "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] >>",
         {}},
        {"AnnotationWithoutAppearance",
         Profile::pdfa2b,
         "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 >>",
         {"6.3.3-1"}},
        {"AnnotationOfNoAreaWithoutAppearance",
         Profile::pdfa2b,
         "<< /Type /Annot /Subtype /Square /Rect [5 5 5 5] /F 4 >>",
         {}},
        {"AppearanceWithDownState",
         Profile::pdfa2b,
         "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N 5 0 R /D 5 0 R >> >>",
         {"6.3.3-2"}},
        {"ButtonAppearanceIsAStream",
         Profile::pdfa2b,
         annotation("/Subtype /Widget /FT /Btn"),
         {"6.3.3-3"}},
        {"ButtonAppearanceStatesInherited",
         Profile::pdfa2b,
         "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /F 4 /Parent << /FT /Btn >> "
         "/AP << /N << /On 5 0 R /Off 5 0 R >> >> >>",
         {}},
        {"DeprecatedNoOpAction",
         Profile::pdfa2b,
         annotation(link + "/A << /S /NOP >>"),
         {"6.5.1-1"}},
        {"DeprecatedSetStateAction",
         Profile::pdfa1b,
         annotation(link + "/A << /S /SetState >>"),
         {"6.6.1-1"}},
        {"WidgetWithoutAppearanceInPart1",
         Profile::pdfa1b,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10] /F 4 >>",
         {"6.9-2"}},
        {"UniversalLinkWithEmptyContents",
         Profile::pdfua1,
         annotation(link + "/Contents ()"),
         {"7.18.5-2"},
         "",
         "/Tabs /S"},
        {"UniversalMediaClipWithoutAlt",
         Profile::pdfua1,
         annotation("/Subtype /Screen /Contents (Film) /A << /S /Rendition /R << /S /MR /C << "
                    "/S /MCD /CT (video/mp4) /D << /F (a.mp4) >> >> >> >>"),
         {"7.18.6.2-2"},
         "",
         "/Tabs /S"},
        {"UniversalMediaClipWithEmptyAlt",
         Profile::pdfua1,
         annotation("/Subtype /Screen /Contents (Film) /A << /S /Rendition /R << /S /MR /C << "
                    "/S /MCD /CT (video/mp4) /Alt [() ()] /D << /F (a.mp4) >> >> >> >>"),
         {"7.18.6.2-2"},
         "",
         "/Tabs /S"},
        {"UniversalMediaClipWithAltInADefaultLanguage",
         Profile::pdfua1,
         annotation("/Subtype /Screen /Contents (Film) /A << /S /Rendition /R << /S /MR /C << "
                    "/S /MCD /CT (video/mp4) /Alt [(en) () () (A film)] /D << /F (a.mp4) >> >> "
                    ">> >>"),
         {},
         "",
         "/Tabs /S"},
        {"ColouredAnnotationWithoutIntentInPart1",
         Profile::pdfa1b,
         annotation("/Subtype /Square /C [1 0 0]"),
         {"6.5.3-3"}},
        {"ColouredAnnotationUnderRgbIntentInPart1",
         Profile::pdfa1b,
         annotation("/Subtype /Square /C [1 0 0]"),
         {},
         "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 6 0 R >>]",
         "",
         {PdfBuilder::stream("/N 3", std::string(16, '\0') + "RGB " + std::string(112, '\0'))}},
        {"UniversalReferenceXObject",
         Profile::pdfua1,
         "",
         {"7.20-1"},
         "",
         "",
         {PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Ref << /F (a.pdf) "
                             "/Page 0 >>",
                             "")}},
        {"SoundAnnotation", Profile::pdfa2b, annotation("/Subtype /Sound"), {"6.3.1-1"}},
        {"UnknownAnnotationType", Profile::pdfa1b, annotation("/Subtype /Sticker"), {"6.5.2-1"}},
        {"FileAttachmentInPart1",
         Profile::pdfa1b,
         annotation("/Subtype /FileAttachment"),
         {"6.5.2-1"}},
        {"TranslucentAnnotationInPart1",
         Profile::pdfa1b,
         annotation("/Subtype /Square /CA 0.5"),
         {"6.5.3-1"}},
        {"FormNeedsAppearances",
         Profile::pdfa2b,
         "",
         {"6.4.1-3"},
         "/AcroForm << /Fields [] /NeedAppearances true >>"},
        {"FormNeedsAppearancesInPart1",
         Profile::pdfa1b,
         "",
         {"6.9-1"},
         "/AcroForm << /Fields [] /NeedAppearances true >>"},
        {"FormWithXfa",
         Profile::pdfa2b,
         "",
         {"6.4.2-1"},
         "/AcroForm << /Fields [] /XFA 6 0 R >>",
         "",
         {PdfBuilder::stream("", "<xdp/>")}},
        {"FieldWithAdditionalActions",
         Profile::pdfa1b,
         "",
         {"6.6.2-2"},
         "/AcroForm << /Fields [<< /FT /Tx /T (a) /AA << >> >>] >>"},
        {"WidgetWithAction",
         Profile::pdfa2b,
         annotation("/Subtype /Widget /FT /Tx /A << /S /URI /URI (http://example.org/) >>"),
         {"6.4.1-1"}},
        {"CatalogAdditionalActions", Profile::pdfa2b, "", {"6.5.2-1"}, "/AA << >>"},
        {"PageAdditionalActions", Profile::pdfa2b, "", {"6.5.2-2"}, "", "/AA << >>"},
        {"OpenActionJavaScript",
         Profile::pdfa3b,
         "",
         {"6.5.1-1"},
         "/OpenAction << /S /JavaScript /JS (x) >>"},
        {"CatalogRequirements", Profile::pdfa2b, "", {"6.11-1"}, "/Requirements []"},
        {"EmbeddedFileWithoutUnicodeNameNorPdfA",
         Profile::pdfa2b,
         "",
         {"6.8-2", "6.8-5"},
         "/Names << /EmbeddedFiles << /Names [(a) 6 0 R] >> >>",
         "",
         {"<< /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> >>",
          PdfBuilder::stream("/Type /EmbeddedFile", "text")}},
        {"AssociatedFileInPart3",
         Profile::pdfa3b,
         "",
         {},
         "/AF [6 0 R] /Names << /EmbeddedFiles << /Names [(a) 6 0 R] >> >>",
         "",
         {"<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Data /EF << /F 7 0 R >> >>",
          PdfBuilder::stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "text")}},
        {"EmbeddedFileOfNoRelationshipInPart3",
         Profile::pdfa3b,
         "",
         {"6.8-3", "6.8-4"},
         "/Names << /EmbeddedFiles << /Names [(a) 6 0 R] >> >>",
         "",
         {"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 7 0 R >> >>",
          PdfBuilder::stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "text")}},
        {"UniversalLinkWithoutContents",
         Profile::pdfua1,
         annotation(link),
         {"7.18.5-2"},
         "",
         "/Tabs /S"},
        {"UniversalAnnotationsWithoutTabOrder",
         Profile::pdfua1,
         annotation(link + "/Contents (Home)"),
         {"7.18.3-1"}},
        {"UniversalTrapNet",
         Profile::pdfua1,
         annotation("/Subtype /TrapNet"),
         {"7.18.2-1"},
         "",
         "/Tabs /S"},
        {"UniversalOptionalContentWithoutName",
         Profile::pdfua1,
         "",
         {"7.10-1"},
         "/OCProperties << /OCGs [6 0 R] /D << /Order [6 0 R] >> >>",
         "",
         {"<< /Type /OCG /Name (Layer) >>"}},
    };
}

class InteractiveRulesTest : public testing::TestWithParam<InteractiveCase> {};

// Runs the interactive group alone, so the lack of metadata in these files has no effect on the
// result.
TEST_P(InteractiveRulesTest, BreaksItsRulesOnly) {
    const InteractiveCase& test_case = GetParam();
    ScratchDir scratch;
    write_file(scratch / "case.pdf", build(test_case));
    const CheckedPdf pdf(scratch / "case.pdf");
    // The report is made for the row's profile, which is how the same annotation can be held to
    // different rules.
    RuleReport report(test_case.profile);
    check_interactive(pdf, report);
    // Repeated reports of one rule fall together here, so a row says nothing about how often its
    // rule is broken.
    std::set<std::string> failed;
    for (const RuleFailure& failure : report.failures()) failed.insert(failure.rule);
    // Compares whole sets, so EmbeddedFileWithoutUnicodeNameNorPdfA passes only when both 6.8-2
    // and 6.8-5 are reported and nothing else is.
    EXPECT_EQ(failed, test_case.failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, InteractiveRulesTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<InteractiveCase>& info) {
                             // Without this function GoogleTest would number the cases, and
                             // inserting a row would rename those after it.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pravel
