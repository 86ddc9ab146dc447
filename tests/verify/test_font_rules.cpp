/*
 * Builds one small PDF per case around a single TrueType font, runs check_fonts on it and compares
 * the rules it reports with the set the case names. A FontCase describes the file, build() turns
 * it into bytes with PdfBuilder, and the test writes them to a scratch directory, because
 * CheckedPdf is given a path. The cases vary the widths, encoding, flags, embedding, ToUnicode map
 * or page content, mostly starting from a font that breaks nothing.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/test_support.h"
#include "verify/pdf_builder.h"
#include "verify/rule_groups.h"

namespace pravel {
namespace {

using test::PdfBuilder;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// A TrueType program that scripts/setup installs (fonts-liberation2); its "A" is 667/1000 wide.
const char* const kTrueType = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// The program embedded: the TrueType file, none, or bytes no font reader can open.
enum class Embedding { embedded, not_embedded, unreadable };

// A one-page file whose /F (object 5) is a TrueType font with descriptor 6 and, when embedded,
// program 7; objects 8 on are `extra`.
struct FontCase {
    // The defaults let a case stop after its failed rules when it needs no further objects or
    // fonts.
    FontCase(const char* name, Profile profile, std::string font_entries, int flags,
             Embedding embedding, std::string content, std::set<std::string> failed,
             std::vector<std::string> extra = {}, std::string resources = "")
        : name(name),
          profile(profile),
          font_entries(std::move(font_entries)),
          flags(flags),
          embedding(embedding),
          content(std::move(content)),
          failed(std::move(failed)),
          extra(std::move(extra)),
          resources(std::move(resources)) {}

    const char* name;
    Profile profile;
    // Added to the font dictionary as written: encoding, character range, widths and, where
    // wanted, /ToUnicode.
    std::string font_entries;
    int flags;
    Embedding embedding;
    std::string content;
    std::set<std::string> failed;  // exactly the font rules the file breaks
    // The first of these becomes object 8, which is why cases refer to "8 0 R"; a second would be
    // object 9.
    std::vector<std::string> extra;
    // Further entries for the page's font dictionary, beside /F; "/N 8 0 R" makes the first extra
    // object selectable as /N.
    std::string resources;
};

// PdfBuilder numbers objects by their position and starts with four, so the order of the push_back
// calls makes the font object 5, the descriptor 6 and the program 7. The references are written
// out as text, so an object put in between would leave them pointing at the wrong one.
std::string build(const FontCase& test_case) {
    PdfBuilder pdf;
    // Index 2 is object 3, the page, replaced whole because the default one has no resources.
    pdf.objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F 5 0 R " +
        test_case.resources + " >> >> >>";
    pdf.objects[3] = PdfBuilder::stream("", test_case.content);
    pdf.objects.push_back(
        "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans "
        "/FontDescriptor 6 0 R " +
        test_case.font_entries + " >>");
    // An unreadable program counts as embedded: the descriptor must point to it, so that the bytes
    // themselves cause the failure and not a missing program.
    const bool embedded = test_case.embedding != Embedding::not_embedded;
    pdf.objects.push_back("<< /Type /FontDescriptor /FontName /LiberationSans /Flags " +
                          std::to_string(test_case.flags) +
                          " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 "
                          "/Descent -200 /CapHeight 700 /StemV 80 " +
                          (embedded ? "/FontFile2 7 0 R" : "") + " >>");
    // Without embedding, the real program is still written as object 7, but the descriptor does
    // not refer to it. This keeps the extra objects at 8 and on in every case.
    const std::string program = test_case.embedding == Embedding::unreadable
                                    ? std::string(4096, '\x5A')
                                    : read_file(kTrueType);
    // Length1 is the size of the program once decoded; the stream has no filter, so it equals
    // Length.
    pdf.objects.push_back(
        PdfBuilder::stream("/Length1 " + std::to_string(program.size()), program));
    for (const std::string& object : test_case.extra) pdf.objects.push_back(object);
    return pdf.build();
}

std::vector<FontCase> cases() {
    // The range holds one code, 65 for "A", so a matching Widths array has one entry. Each case
    // adds its own: [667] agrees with the program, [500] contradicts it and [667 667] has one
    // entry too many.
    const std::string win_ansi = "/Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 ";
    const std::string show_a = "BT /F 12 Tf (A) Tj ET";
    // Values of the descriptor's Flags entry: nonsymbolic is bit 6 (1 << 5 = 32) and symbolic is
    // bit 3 (1 << 2 = 4).
    const int nonsymbolic = 32;
    const int symbolic = 4;
    const Embedding embedded = Embedding::embedded;
    return {
        {"ConsistentTrueType",
         Profile::pdfa2b,
         win_ansi + "/Widths [667]",
         nonsymbolic,
         embedded,
         show_a,
         {}},
        {"WidthAgainstTheProgram",
         Profile::pdfa2b,
         win_ansi + "/Widths [500]",
         nonsymbolic,
         embedded,
         show_a,
         {"6.2.11.5-1"}},
        {"WidthAgainstTheProgramInPart1",
         Profile::pdfa1b,
         win_ansi + "/Widths [500]",
         nonsymbolic,
         embedded,
         show_a,
         {"6.3.6-1"}},
        {"NotEmbedded",
         Profile::pdfa2b,
         win_ansi + "/Widths [667]",
         nonsymbolic,
         Embedding::not_embedded,
         show_a,
         {"6.2.11.4.1-1"}},
        {"NotEmbeddedButInvisible",
         Profile::pdfa2b,
         win_ansi + "/Widths [667]",
         nonsymbolic,
         Embedding::not_embedded,
         "BT 3 Tr /F 12 Tf (A) Tj ET",
         {}},
        {"UnreadableProgram",
         Profile::pdfa2b,
         win_ansi + "/Widths [667]",
         nonsymbolic,
         Embedding::unreadable,
         show_a,
         {"6.2.11.4.1-2"}},
        {"WidthsOfTheWrongLength",
         Profile::pdfa2b,
         win_ansi + "/Widths [667 667]",
         nonsymbolic,
         embedded,
         show_a,
         {"6.2.11.2-6"}},
        {"SymbolicWithEncoding",
         Profile::pdfa2b,
         win_ansi + "/Widths [667]",
         symbolic,
         embedded,
         show_a,
         {"6.2.11.6-3", "6.2.11.6-4"}},
        {"NotdefShown",
         Profile::pdfa2b,
         "/Encoding /WinAnsiEncoding /FirstChar 1 /LastChar 1 "
         "/Widths [0]",
         nonsymbolic,
         embedded,
         "BT /F 12 Tf (\\001) Tj ET",
         {"6.2.11.8-1", "6.2.11.4.1-2"}},
        {"DifferencesOutsideStandardNames",
         Profile::pdfua1,
         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /g123] >> /FirstChar 65 "
         "/LastChar 65 /Widths [667]",
         nonsymbolic,
         embedded,
         show_a,
         {"7.21.6-2", "7.21.7-1"}},
        // Only names of the Adobe Glyph List tell a reader the text: a name merely shaped like
        // one ("gravee") needs a ToUnicode map, a listed one or a ligature of listed ones does
        // not.
        {"DifferencesNameOutsideTheGlyphList",
         Profile::pdfua1,
         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /gravee] >> /FirstChar 65 "
         "/LastChar 65 /Widths [667]",
         nonsymbolic,
         embedded,
         show_a,
         {"7.21.6-2", "7.21.7-1"}},
        {"DifferencesNamesOfTheGlyphList",
         Profile::pdfua1,
         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /A 66 /f_i] >> "
         "/FirstChar 65 /LastChar 66 /Widths [667 500]",
         nonsymbolic,
         embedded,
         show_a,
         {}},
        {"DifferencesNameOutsideTheGlyphListInPart1a",
         Profile::pdfa1a,
         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /sym00C] >> /FirstChar 65 "
         "/LastChar 65 /Widths [667]",
         nonsymbolic,
         embedded,
         show_a,
         {"6.3.7-1", "6.3.8-1"}},
        {"DifferencesNameOfTheGlyphListInPart1a",
         Profile::pdfa1a,
         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /A] >> /FirstChar 65 "
         "/LastChar 65 /Widths [667]",
         nonsymbolic,
         embedded,
         show_a,
         {"6.3.7-1"}},
        {"StandardEncodingNeedsNoMap",
         Profile::pdfa2u,
         win_ansi + "/Widths [667]",
         nonsymbolic,
         embedded,
         show_a,
         {}},
        {"MapToZero",
         Profile::pdfa2u,
         win_ansi + "/Widths [667] /ToUnicode 8 0 R",
         nonsymbolic,
         embedded,
         show_a,
         {"6.2.11.7.2-2"},
         {PdfBuilder::stream("",
                             "1 begincodespacerange <00> <FF> endcodespacerange "
                             "1 beginbfchar <41> <0000> endbfchar")}},
        // The font is part of the graphics state: after Q the text is shown with /F again, not
        // with the unembedded /N set inside q ... Q.
        {"FontRestoredByQ",
         Profile::pdfa2b,
         win_ansi + "/Widths [667]",
         nonsymbolic,
         embedded,
         "BT /F 12 Tf ET q BT /N 12 Tf ET Q BT (A) Tj ET",
         {},
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         "/N 8 0 R"},
    };
}

class FontRulesTest : public testing::TestWithParam<FontCase> {};

TEST_P(FontRulesTest, BreaksExactlyItsRules) {
    const FontCase& test_case = GetParam();
    // Declared before the CheckedPdf, so it is destroyed after it and the directory outlasts the
    // object reading from it.
    ScratchDir scratch;
    write_file(scratch / "case.pdf", build(test_case));
    const CheckedPdf pdf(scratch / "case.pdf");
    RuleReport report(test_case.profile);
    check_fonts(pdf, report);
    // A set, because one rule may be reported several times while a case names it once.
    std::set<std::string> failed;
    for (const RuleFailure& failure : report.failures()) failed.insert(failure.rule);
    // Equality works both ways: a rule reported beyond the expected ones fails the test just as a
    // missing one does, and an empty set demands a file without font failures.
    EXPECT_EQ(failed, test_case.failed);
}

INSTANTIATE_TEST_SUITE_P(Cases, FontRulesTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<FontCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique in the suite, so a new case needs a name
                             // of that form.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pravel
