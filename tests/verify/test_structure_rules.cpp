/*
 * Builds a small PDF, damages it in a chosen way and checks that the structure check reports
 * exactly the rules this breaks. A case's callback edits a fresh PdfBuilder, the resulting bytes
 * go to disk and are opened as a CheckedPdf, and check_file_structure enters what it finds in a
 * RuleReport made for the case's profile. The rule ids found are then compared as a set with those
 * the case expects. The cases that change nothing expect no failure, which makes the builder's own
 * output the baseline that the other cases depart from.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "support/test_support.h"
#include "verify/pdf_builder.h"
#include "verify/rule_groups.h"

namespace pravel {
namespace {

using test::PdfBuilder;

struct StructureCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores.
    const char* name;
    // A rule id has a meaning only together with the profile. 6.1.8-1, for example, is expected
    // for a misplaced endobj under PDF/A-1b but for a colourant name that is not UTF-8 under
    // PDF/A-2b.
    Profile profile;
    // Edits the builder in place before the file is built. It can replace whole objects or alter
    // the text between them, such as the header, the xref keyword or the end marker.
    std::function<void(PdfBuilder&)> change;
    std::set<std::string> failed;  // exactly the structure rules the changed file breaks
};

// Opens all the levels before closing any, so the nesting reaches `depth` and the content still
// ends balanced: 2 gives "q q Q Q ". The cases for 28 and 29 levels stand on either side of the
// limit.
std::string content_of_depth(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "q ";
    for (int i = 0; i < depth; ++i) text += "Q ";
    return text;
}

// The item brings its own separating space. An item may be several tokens long: 8191 times "2 0 R
// " is 24573 tokens but 8191 array elements, and that case must pass, while 8192 zeros must fail.
std::string repeated(const std::string& item, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += item;
    return text;
}

// Numbers the keys so that no two are equal and the dictionary really has `entries` entries: 2
// gives "<< /K0 1 /K1 1 >>".
std::string dictionary_of(int entries) {
    std::string text = "<< ";
    for (int i = 0; i < entries; ++i) text += "/K" + std::to_string(i) + " 1 ";
    return text + ">>";
}

// Replaces object 1 as a whole and keeps the link to the page tree, object 2. The entries go in as
// raw text, so that a case can place a malformed token such as <ABC> in the file.
void set_catalog(PdfBuilder& pdf, const std::string& entries) {
    pdf.objects[0] = "<< /Type /Catalog /Pages 2 0 R " + entries + " >>";
}

// Replaces object 4, which the page names as its /Contents. The operators are raw text too, which
// lets a case put an odd hexadecimal string or a large number into page content instead of into an
// object.
void set_content(PdfBuilder& pdf, const std::string& content) {
    pdf.objects[3] = PdfBuilder::stream("", content);
}

// The table is built on the first call and kept for the rest of the program, so the reference
// handed out stays valid.
const std::vector<StructureCase>& cases() {
    // Many cases come in pairs, with one change under two profiles or two values beside a limit.
    // The real 32767.5 breaks PDF/A-1b but not PDF/A-2b, and a string of 32768 bytes does the
    // reverse. Cases about /Length write object 4 by hand: the data "q Q" is 3 bytes, so a length
    // of 4 takes in the line end and one of 40 runs past the data. A new case should list each
    // rule its change breaks, since an extra failure fails the test as well.
    static const std::vector<StructureCase> kCases = {
        {"WellFormedPart1", Profile::pdfa1b, [](PdfBuilder&) {}, {}},
        {"WellFormedPart2", Profile::pdfa2b, [](PdfBuilder&) {}, {}},
        {"WellFormedUa", Profile::pdfua1, [](PdfBuilder&) {}, {}},
        {"HeaderAfterASpace",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.header = " " + pdf.header; },
         {"6.1.2-1", "6.1.2-2"}},
        // qpdf reads such a file with its offsets counted from the header; its objects are
        // checked all the same.
        {"HeaderAfterASpaceAndAnOddHexString",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) {
             pdf.header = " " + pdf.header;
             // ABC has three digits, an odd number. Finding 6.1.6-1 next to the two header rules
             // proves that the objects were still examined after the header had moved.
             set_catalog(pdf, "/X <ABC>");
         },
         {"6.1.2-1", "6.1.2-2", "6.1.6-1"}},
        // PDF/A-1 names no version range; the later parts and PDF/UA allow 1.0 to 1.7.
        {"VersionTwoInPart1", Profile::pdfa1b, [](PdfBuilder& pdf) { pdf.header[5] = '2'; }, {}},
        {"VersionOneEightInPart2",
         Profile::pdfa2u,
         [](PdfBuilder& pdf) { pdf.header[7] = '8'; },
         {"6.1.2-1"}},
        {"VersionOneEightInUa",
         Profile::pdfua1,
         [](PdfBuilder& pdf) { pdf.header[7] = '8'; },
         {"6.1-1"}},
        {"CommentOfThreeHighBytes",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.header = "%PDF-1.7\n%\xE2\xE3\xCFz\n"; },
         {"6.1.2-2"}},
        {"BlankLineBeforeComment",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.header = "%PDF-1.4\n\n%\xE2\xE3\xCF\xD3\n"; },
         {"6.1.2-2"}},
        {"NoId",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.trailer_entries.clear(); },
         {"6.1.3-1"}},
        {"IdOfOneString",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.trailer_entries = "/ID [<00112233>]"; },
         {"6.1.3-1"}},
        {"CrLfAfterEof", Profile::pdfa1b, [](PdfBuilder& pdf) { pdf.end = "%%EOF\r\n"; }, {}},
        {"BytesAfterEof",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.end = "%%EOF\n\n"; },
         {"6.1.3-3"}},
        {"SpaceAfterXref",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.xref_keyword = "xref \n"; },
         {"6.1.4-2"}},
        {"TwoSpacesInSubsectionPart1",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.subsection_gap = "  "; },
         {"6.1.4-1"}},
        {"TwoSpacesInSubsectionPart2",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.subsection_gap = "  "; },
         {}},
        {"OddHexString",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X <ABC>"); },
         {"6.1.6-1"}},
        {"HexStringWithALetter",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X <AZ 12>"); },
         {"6.1.6-2"}},
        {"OddHexStringInContent",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_content(pdf, "BT <123> Tj ET"); },
         {"6.1.6-1"}},
        {"OddHexStringOfAnUnlistedObject",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.unlisted = "9 0 obj\n<ABC>\nendobj\n"; },
         {}},
        {"LengthTooLong",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.objects[3] = "<< /Length 40 >>\nstream\nq Q\nendstream"; },
         {"6.1.7.1-1"}},
        {"LengthCountingTheEndOfLine",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.objects[3] = "<< /Length 4 >>\nstream\nq Q\nendstream"; },
         {"6.1.7-1"}},
        {"StreamThenCarriageReturnOnly",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.objects[3] = PdfBuilder::stream("", "q Q", "\r"); },
         {"6.1.7-2"}},
        {"StreamThenSpace",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.objects[3] = PdfBuilder::stream("", "q Q", " \n"); },
         {"6.1.7.1-2"}},
        {"EndstreamRightAfterData",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.objects[3] = "<< /Length 3 >>\nstream\nq Qendstream"; },
         {"6.1.7.1-2"}},
        {"SpaceBeforeEndstream",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.objects[3] = "<< /Length 3 >>\nstream\nq Q\r\n endstream"; },
         {"6.1.7.1-2"}},
        {"ExternalStreamData",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.objects[3] = PdfBuilder::stream("/F (data.bin)", "q Q"); },
         {"6.1.7-3"}},
        {"LzwInPart1",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) {
             // Puts four bytes of data under the filter. None of them is zero, so turning the
             // literal into a string keeps all four.
             pdf.objects[3] = PdfBuilder::stream("/Filter /LZWDecode", "\x80\x0b\x60\x50");
         },
         {"6.1.10-1"}},
        {"UnknownFilterInPart2",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.objects[3] = PdfBuilder::stream("/Filter /Foo", "q Q"); },
         {"6.1.7.2-1"}},
        {"CryptWithoutIdentity",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) {
             // The parameters name the crypt filter /Secret rather than /Identity. The case
             // expects the same rule as an unknown filter name does.
             pdf.objects[3] = PdfBuilder::stream(
                 "/Filter /Crypt /DecodeParms << /Type /CryptFilterDecodeParms /Name /Secret >>",
                 "q Q");
         },
         {"6.1.7.2-1"}},
        {"InlineImageLzw",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) {
             // LZW stands second in the filter array and under its short inline name, so a check
             // that looked at the first filter alone, or for /LZWDecode alone, would miss it.
             set_content(pdf, "q BI /W 1 /H 1 /BPC 8 /CS /G /F [/AHx /LZW] ID 00> EI Q");
         },
         {"6.1.10-1"}},
        {"InlineImageLzwPart1",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_content(pdf, "BI /W 1 /H 1 /F /LZW ID x EI"); },
         {"6.1.10-2"}},
        {"TwoSpacesInObjectHeader",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { pdf.object_keyword = " 0  obj\n"; },
         {"6.1.9-1"}},
        {"EndobjAfterTheValue",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { pdf.endobj = " endobj\n"; },
         {"6.1.8-1"}},
        {"EmbeddedFiles",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/Names << /EmbeddedFiles << >> >>"); },
         {"6.1.11-2"}},
        {"FileSpecificationWithEf",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) {
             // The embedded file points at object 4, the page's content stream, so the reference
             // resolves. The /EF key of the file specification is what 6.1.11-1 reports; the
             // /EmbeddedFiles name tree has a rule of its own, 6.1.11-2.
             set_catalog(pdf, "/X << /Type /Filespec /F (a.txt) /EF << /F 4 0 R >> >>");
         },
         {"6.1.11-1"}},
        {"IntegerBeyond32Bits",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X 2147483648"); },
         {"6.1.13-1"}},
        {"RealBeyondPart1",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_content(pdf, "32767.5 0 m"); },
         {"6.1.12-2"}},
        {"RealWithinPart2",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_content(pdf, "32767.5 0 m"); },
         {}},
        {"RealNearZero",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X 0." + std::string(39, '0') + "1 /Y 0.0"); },
         {"6.1.13-5"}},
        {"LongString",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X (" + std::string(32768, 'a') + ")"); },
         {"6.1.13-3"}},
        {"LongStringWithinPart1",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X (" + std::string(32768, 'a') + ")"); },
         {}},
        {"LongName",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/" + std::string(128, 'n') + " 1"); },
         {"6.1.12-4"}},
        {"LargeArray",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X [" + repeated("0 ", 8192) + "]"); },
         {"6.1.12-5"}},
        {"ArrayOfReferences",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X [" + repeated("2 0 R ", 8191) + "]"); },
         {}},
        {"LargeDictionary",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X " + dictionary_of(4096)); },
         {"6.1.12-6"}},
        {"QNested28",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_content(pdf, content_of_depth(28)); },
         {}},
        {"QNested29",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_content(pdf, content_of_depth(29)); },
         {"6.1.13-8"}},
        {"DeviceNOfNine",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) {
             // Nine colourants are one too many for PDF/A-1. Only the count is meant to be
             // reported, although the last element refers to the page tree and not to a tint
             // function.
             set_catalog(pdf, "/X [/DeviceN [" + repeated("/C ", 9) + "] /DeviceCMYK 2 0 R]");
         },
         {"6.1.12-9"}},
        {"DeviceNOfNineInPart2",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) {
             // The same nine colourants must pass here, so the limit used for PDF/A-1 must not
             // carry over to PDF/A-2.
             set_catalog(pdf, "/X [/DeviceN [" + repeated("/C ", 9) + "] /DeviceCMYK 2 0 R]");
         },
         {}},
        {"ColourantNotUtf8",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/X [/Separation /Gr#FCn /DeviceGray 2 0 R]"); },
         {"6.1.8-1"}},
        {"TinyMediaBox",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) {
             // The box is 2 units wide and 792 high, so one short side is enough to break the
             // rule. The page keeps its parent and content, and nothing else about it changes.
             pdf.objects[2] =
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2 792] /Contents 4 0 R >>";
         },
         {"6.1.13-11"}},
        {"OptionalContentInPart1",
         Profile::pdfa1b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/OCProperties << /OCGs [] /D << >> >>"); },
         {"6.1.13-1"}},
        {"PermissionsKey",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) { set_catalog(pdf, "/Perms << /UR << >> >>"); },
         {"6.1.12-1"}},
        {"CidAbove65535",
         Profile::pdfa2b,
         [](PdfBuilder& pdf) {
             // The range runs from 0x00 to 0xFF, 256 codes, and starts at CID 65500, so its last
             // CID is 65500 + 255 = 65755. The first CID is still within 65535, so the check has
             // to work out the end of the range.
             pdf.objects.push_back(PdfBuilder::stream(
                 "/Type /CMap /CMapName /X", "1 begincidrange <0000> <00FF> 65500 endcidrange"));
         },
         {"6.1.13-10"}},
    };
    return kCases;
}

class StructureRulesTest : public testing::TestWithParam<StructureCase> {};

TEST_P(StructureRulesTest, BreaksExactlyItsRules) {
    const StructureCase& test_case = GetParam();
    // A new builder for each case, so no change can reach another case.
    PdfBuilder builder;
    test_case.change(builder);
    // Declared before `pdf`, so the directory object outlives the open file: locals are destroyed
    // in reverse order.
    test::ScratchDir scratch;
    test::write_file(scratch / "case.pdf", builder.build());
    const CheckedPdf pdf(scratch / "case.pdf");
    RuleReport report(test_case.profile);
    check_file_structure(pdf, report);
    // A set, because one rule may be reported more than once and the cases state which rules fail,
    // not how often.
    std::set<std::string> failed;
    std::string explained;
    for (const RuleFailure& failure : report.failures()) {
        failed.insert(failure.rule);
        // The places found go into the message shown on a mismatch. They play no part in the
        // comparison.
        for (const std::string& where : failure.where)
            explained += failure.rule + ": " + where + "\n";
    }
    // Equality works both ways: a rule that stays silent fails the test just as an unexpected one
    // does.
    EXPECT_EQ(failed, test_case.failed) << explained;
}

INSTANTIATE_TEST_SUITE_P(Cases, StructureRulesTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<StructureCase>& info) {
                             // Gives readable test names, ending for instance in
                             // BreaksExactlyItsRules/QNested28, where GoogleTest would otherwise
                             // use the case's index.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pravel
