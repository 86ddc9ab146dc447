/*
 * Builds small one-page PDFs, each aimed at one graphics rule or at a near miss, and checks that
 * check_graphics reports exactly that rule or nothing. cases() holds the files as rows, build()
 * turns a row into numbered PDF objects, and the test body writes the result to a scratch file,
 * opens it as a CheckedPdf and compares the reported rules with the row's. Objects refer to one
 * another by fixed numbers, so the order in which build() adds them is something the rows depend
 * on.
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

// The output intent a file declares. With none, build() leaves out /OutputIntents but still writes
// an RGB profile as object 5, so a row can name that profile in its own resources, as
// RgbUnderDefaultRgb does.
enum class Intent { none, rgb, cmyk };
// Where the page's resources are: in the page, or inherited from the page tree.
enum class Placement { page, page_tree };

// The header of an ICC profile as far as the rules read it: class, data colour space, version
// and signature. The rest of a real profile is of no concern to them.
std::string icc_header(const char* space) {
    // The string starts as zero bytes and each field is then overwritten at its fixed offset.
    // `space` has to be four characters, padded as in "RGB ", since replace takes out four bytes
    // and puts in whatever it is given: three characters would leave a profile of 131 bytes.
    std::string profile(132, '\0');
    profile[8] = 2;
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, space);
    profile.replace(36, 4, "acsp");
    return profile;
}

// A one-page file: object 5 is an ICC profile of the output intent's space (RGB when none is
// named), object 6 a CMYK profile, objects 7 on are `extra`.
struct GraphicsCase {
    // The defaults let a row stop after `failed`. A row that sets a later argument has to spell
    // out those before it, as ContentsWithInheritedResources does with two empty strings ahead of
    // its placement. Several neighbouring arguments are strings, so two of them in the wrong order
    // still compile.
    GraphicsCase(const char* name, Profile profile, Intent intent, std::string content,
                 std::string resources, std::vector<std::string> extra, std::string failed,
                 std::string catalog_entries = "", std::string page_entries = "",
                 Placement placement = Placement::page)
        : name(name),
          profile(profile),
          intent(intent),
          content(std::move(content)),
          resources(std::move(resources)),
          extra(std::move(extra)),
          failed(std::move(failed)),
          catalog_entries(std::move(catalog_entries)),
          page_entries(std::move(page_entries)),
          placement(placement) {}

    // Becomes part of the test's name, so GoogleTest needs it to be unique in the table and made
    // of letters, digits or underscores.
    const char* name;
    // A rule number has a meaning only together with the profile: 6.2.5-1 is about a transfer
    // function under pdfa2b and about a PostScript form under pdfa1b.
    Profile profile;
    Intent intent;
    std::string content;
    // The entries of the /Resources dictionary without its brackets, which build() adds.
    std::string resources;
    // Complete objects in PDF syntax. The first becomes object 7 and the second object 8, which is
    // how the image in SoftMaskInPart1 finds its mask.
    std::vector<std::string> extra;
    std::string failed;  // the one graphics rule the file breaks; empty when it breaks none
    std::string catalog_entries;
    std::string page_entries;
    Placement placement;
};

// Object n is pdf.objects[n - 1]. The builder starts out with four objects, all replaced here, and
// what is pushed after them is numbered from 5: two profiles, then the row's extras.
std::string build(const GraphicsCase& test_case) {
    PdfBuilder pdf;
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R " + test_case.catalog_entries;
    if (test_case.intent != Intent::none) {
        catalog +=
            " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
            "/OutputConditionIdentifier (x) /DestOutputProfile 5 0 R >>]";
    }
    pdf.objects[0] = catalog + " >>";
    const std::string resources = "/Resources << " + test_case.resources + " >> ";
    const bool in_page = test_case.placement == Placement::page;
    // The resources go into one of the two dictionaries and never into both, so under page_tree
    // the page has no /Resources of its own and has to inherit them.
    pdf.objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 " + (in_page ? "" : resources) + ">>";
    pdf.objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " +
                     (in_page ? resources : "") + test_case.page_entries + " >>";
    pdf.objects[3] = PdfBuilder::stream("", test_case.content);
    // Intent::none takes the RGB side. The /N entry and the header's colour space are picked by
    // the same flag, so object 5 does not run into the rule that IccComponentsDisagree is meant to
    // break.
    const bool cmyk = test_case.intent == Intent::cmyk;
    pdf.objects.push_back(
        PdfBuilder::stream(cmyk ? "/N 4" : "/N 3", icc_header(cmyk ? "CMYK" : "RGB ")));
    // Written whatever the intent is. OverprintModeOneOnIccCmyk can thus use a CMYK profile beside
    // an RGB intent, and the extras start at 7 in each file.
    pdf.objects.push_back(PdfBuilder::stream("/N 4", icc_header("CMYK")));
    for (const std::string& object : test_case.extra) pdf.objects.push_back(object);
    return pdf.build();
}

// The bit depth is left to the row, which has to pass data to match: one pixel of three components
// takes 3 bytes at 8 bits ("abc") and 6 bytes at 16 bits ("abcdef").
const std::string kImage =
    "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
    "/ColorSpace /DeviceRGB ";

std::vector<GraphicsCase> cases() {
    // Paints with the current colour. Where no colour operator comes before it, that is the
    // initial black of DeviceGray, so InitialGrayWithoutIntent breaks a rule without naming a
    // colour.
    const std::string fill = "0 0 10 10 re f";
    // Names the first extra object /X, be it a form or an image. It is drawn only when the content
    // says "/X Do": UndrawnPostScriptForm and DrawnPostScriptForm hold the same form and differ in
    // that operator, and just the drawn one is expected to fail.
    const std::string form_x = "/XObject << /X 7 0 R >>";
    // Rows are built to break nothing but their own rule. TransparencyWithoutIntentOrGroupSpace
    // sets /DefaultRGB, for instance, so that its red fill is not reported beside the
    // transparency. FormDrawingItself expects no failure, but it also needs the check to come to
    // an end on a form whose /X is itself. Unknown operators count even between BX and EX.
    return {
        {"RgbAgainstCmykIntent",
         Profile::pdfa2b,
         Intent::cmyk,
         "1 0 0 rg " + fill,
         "",
         {},
         "6.2.4.3-2"},
        {"RgbAgainstCmykIntentInPart1",
         Profile::pdfa1b,
         Intent::cmyk,
         "1 0 0 rg " + fill,
         "",
         {},
         "6.2.3.3-1"},
        {"RgbAgainstRgbIntent", Profile::pdfa2b, Intent::rgb, "1 0 0 rg " + fill, "", {}, ""},
        {"RgbUnderDefaultRgb",
         Profile::pdfa1b,
         Intent::none,
         "1 0 0 rg " + fill,
         "/ColorSpace << /DefaultRGB [/ICCBased 5 0 R] >>",
         {},
         ""},
        {"InitialGrayWithoutIntent", Profile::pdfa2b, Intent::none, fill, "", {}, "6.2.4.3-4"},
        {"CmykAsSeparationAlternate",
         Profile::pdfa2b,
         Intent::rgb,
         "/Spot cs 1 scn " + fill,
         "/ColorSpace << /Spot [/Separation /Gold /DeviceCMYK 7 0 R] >>",
         {"<< /FunctionType 2 /Domain [0 1] /C1 [0 0 1 0] /N 1 >>"},
         "6.2.4.3-3"},
        {"OperatorInCompatibilitySection",
         Profile::pdfa2b,
         Intent::rgb,
         "BX 1 frob EX",
         "",
         {},
         "6.2.2-1"},
        {"CustomIntent", Profile::pdfa2b, Intent::rgb, "/Custom ri", "", {}, "6.2.6-1"},
        {"MultiplyInPart1",
         Profile::pdfa1b,
         Intent::rgb,
         "/G gs",
         "/ExtGState << /G << /BM /Multiply >> >>",
         {},
         "6.4-4"},
        {"UnknownBlendMode",
         Profile::pdfa2b,
         Intent::rgb,
         "/G gs",
         "/ExtGState << /G << /BM /Funky >> >>",
         {},
         "6.2.10-1"},
        {"TransferFunction",
         Profile::pdfa2b,
         Intent::rgb,
         "/G gs",
         "/ExtGState << /G << /TR /Identity >> >>",
         {},
         "6.2.5-1"},
        {"FormWithoutResources",
         Profile::pdfa2b,
         Intent::rgb,
         "/X Do",
         form_x,
         {PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "/G0 gs")},
         "6.2.2-2"},
        {"ContentsWithInheritedResources",
         Profile::pdfa2b,
         Intent::rgb,
         "/G0 gs",
         "/ExtGState << /G0 << /LW 1 >> >>",
         {},
         "6.2.2-2",
         "",
         "",
         Placement::page_tree},
        {"UndrawnPostScriptForm",
         Profile::pdfa1b,
         Intent::rgb,
         fill,
         form_x,
         {PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /PS 7 0 R", "")},
         ""},
        {"DrawnPostScriptForm",
         Profile::pdfa1b,
         Intent::rgb,
         "/X Do",
         form_x,
         {PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /PS 7 0 R", "")},
         "6.2.5-1"},
        {"FormDrawingItself",
         Profile::pdfa2b,
         Intent::rgb,
         "/X Do",
         form_x,
         {PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] "
                             "/Resources << /XObject << /X 7 0 R >> >>",
                             "/X Do")},
         ""},
        {"InterpolatedImage",
         Profile::pdfa2b,
         Intent::rgb,
         "/X Do",
         form_x,
         {PdfBuilder::stream(kImage + "/BitsPerComponent 8 /Interpolate true", "abc")},
         "6.2.8-3"},
        {"SixteenBitsInPart1",
         Profile::pdfa1b,
         Intent::rgb,
         "/X Do",
         form_x,
         {PdfBuilder::stream(kImage + "/BitsPerComponent 16", "abcdef")},
         "6.2.4-4"},
        {"SixteenBitsInPart2",
         Profile::pdfa2b,
         Intent::rgb,
         "/X Do",
         form_x,
         {PdfBuilder::stream(kImage + "/BitsPerComponent 16", "abcdef")},
         ""},
        {"SoftMaskInPart1",
         Profile::pdfa1b,
         Intent::rgb,
         "/X Do",
         form_x,
         {PdfBuilder::stream(kImage + "/BitsPerComponent 8 /SMask 8 0 R", "abc"),
          PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                             "/ColorSpace /DeviceGray /BitsPerComponent 8",
                             "a")},
         "6.4-2"},
        {"InterpolatedInlineImage",
         Profile::pdfa2b,
         Intent::rgb,
         "BI /W 1 /H 1 /CS /RGB /BPC 8 /I true ID abc EI",
         "",
         {},
         "6.2.8-3"},
        {"TransparencyGroupInPart1",
         Profile::pdfa1b,
         Intent::rgb,
         fill,
         "",
         {},
         "6.4-3",
         "",
         "/Group << /S /Transparency /CS /DeviceRGB >>"},
        {"TransparencyWithoutIntentOrGroupSpace",
         Profile::pdfa2b,
         Intent::none,
         "/G gs 1 0 0 rg " + fill,
         "/ExtGState << /G << /ca 0.5 >> >> /ColorSpace << /DefaultRGB [/ICCBased 5 0 R] >>",
         {},
         "6.2.10-2"},
        {"OverprintModeOneOnIccCmyk",
         Profile::pdfa2b,
         Intent::rgb,
         "/G gs /C cs 0 0 0 1 sc " + fill,
         "/ExtGState << /G << /OP true /OPM 1 >> >> /ColorSpace << /C [/ICCBased 6 0 R] >>",
         {},
         "6.2.4.2-2"},
        {"IccComponentsDisagree",
         Profile::pdfa2b,
         Intent::rgb,
         "/C cs 0 sc " + fill,
         "/ColorSpace << /C [/ICCBased 7 0 R] >>",
         {PdfBuilder::stream("/N 1", icc_header("RGB "))},
         "6.2.4.2-1"},
        {"SpotWithoutColorant",
         Profile::pdfa2b,
         Intent::rgb,
         "/N cs 1 1 sc " + fill,
         "/ColorSpace << /N [/DeviceN [/Gold /Silver] /DeviceRGB 7 0 R] >>",
         {"<< /FunctionType 2 /Domain [0 1 0 1] /C1 [1 1 0] /N 1 >>"},
         "6.2.4.4-1"},
        {"OptionalContentConfigurationWithoutName",
         Profile::pdfa2b,
         Intent::rgb,
         fill,
         "",
         {"<< /Type /OCG /Name (Layer) >>"},
         "6.9-1",
         "/OCProperties << /OCGs [7 0 R] /D << /Order [7 0 R] >> >>"},
    };
}

class GraphicsRulesTest : public testing::TestWithParam<GraphicsCase> {};

// Runs check_graphics alone, so it does not matter that these files lack what other rule groups
// ask for, such as a metadata stream.
TEST_P(GraphicsRulesTest, BreaksOnlyItsRule) {
    const GraphicsCase& test_case = GetParam();
    ScratchDir scratch;
    write_file(scratch / "case.pdf", build(test_case));
    const CheckedPdf pdf(scratch / "case.pdf");
    RuleReport report(test_case.profile);
    check_graphics(pdf, report);
    // A set, because a rule may be reported more than once for a file and the row says only which
    // rule it is.
    std::set<std::string> failed;
    for (const RuleFailure& failure : report.failures()) failed.insert(failure.rule);
    // An empty `failed` has to become an empty set. A set holding one empty string would never
    // equal the result of a file that breaks nothing.
    const std::set<std::string> expected = test_case.failed.empty()
                                               ? std::set<std::string>{}
                                               : std::set<std::string>{test_case.failed};
    // Equality works both ways: a rule that is missed and a rule that is reported in addition both
    // fail the test.
    EXPECT_EQ(failed, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphicsRulesTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<GraphicsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pravel
