// Fonts a document names that are not installed: the real office reads them from the loaded
// document, fontconfig says which are missing; one line per document, and --strict-fonts fails it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

// Builds three flat OpenDocument files in memory, one text, one sheet and one presentation, from a
// shared head and a shared style block. The fixture writes them to the scratch directory before
// each test, and the tests run the program on them and read its standard error. Two of the tests
// pass that output to one helper, which checks a document's fonts line in full. The last test
// takes real documents from the corpus instead and checks which replacement is named. The
// constants are joined as the program starts, so the head and the styles must stay above the
// documents that use them.
const std::string kHead =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
    xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
    xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
    xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
    xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
    office:version="1.2" office:mimetype=")";

// Styles: a missing Western font, an installed one, and a missing Asian font set for Latin text
// only (nothing is drawn with it) beside one set for Chinese text.
const std::string kStyles = R"(
 <office:automatic-styles>
  <style:style style:name="Missing" style:family="%FAMILY%">
   <style:text-properties fo:font-family="'Pravel Nowhere Sans'"
       style:font-family-asian="'Pravel Nowhere Unused'"/>
  </style:style>
  <style:style style:name="Installed" style:family="%FAMILY%">
   <style:text-properties fo:font-family="'DejaVu Sans'"/>
  </style:style>
  <style:style style:name="Asian" style:family="%FAMILY%">
   <style:text-properties fo:font-family="'DejaVu Sans'"
       style:font-family-asian="'Pravel Nowhere Ming'"/>
  </style:style>
 </office:automatic-styles>)";

// Fills in the style family, since a span needs a "text" style and a cell a "table-cell" one. Each
// search starts again from the beginning, so the loop ends only because the family does not
// contain the mark itself. For kStyles it makes three replacements.
std::string with_family(std::string text, const std::string& family) {
    const std::string mark = "%FAMILY%";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.replace(at, mark.size(), family);
    }
    return text;
}

// The text document holds the Chinese text in a table's cell, and the missing font in its body.
const std::string kText =
    kHead + "application/vnd.oasis.opendocument.text\">" + with_family(kStyles, "text") + R"(
 <office:body><office:text>
  <text:p><text:span text:style-name="Missing">Missing font</text:span></text:p>
  <text:p><text:span text:style-name="Installed">Installed font</text:span></text:p>
  <table:table table:name="T"><table:table-column/><table:table-row><table:table-cell>
   <text:p><text:span text:style-name="Asian">報告</text:span></text:p>
  </table:table-cell></table:table-row></table:table>
 </office:text></office:body>
</office:document>
)";

// kHead stops inside the open mimetype attribute, so each document goes on with its type, the
// closing quote and the bracket. The styles are set on the cells here, not on spans, hence the
// other family.
const std::string kSheet = kHead + "application/vnd.oasis.opendocument.spreadsheet\">" +
                           with_family(kStyles, "table-cell") + R"(
 <office:body><office:spreadsheet><table:table table:name="S">
  <table:table-column table:number-columns-repeated="3"/>
  <table:table-row>
   <table:table-cell table:style-name="Missing" office:value-type="string"><text:p>Missing</text:p></table:table-cell>
   <table:table-cell table:style-name="Installed" office:value-type="string"><text:p>Installed</text:p></table:table-cell>
   <table:table-cell table:style-name="Asian" office:value-type="string"><text:p>報告</text:p></table:table-cell>
  </table:table-row>
 </table:table></office:spreadsheet></office:body>
</office:document>
)";

const std::string kSlides = kHead + "application/vnd.oasis.opendocument.presentation\">" +
                            with_family(kStyles, "text") +
                            R"(
 <office:body><office:presentation><draw:page draw:name="P">
  <draw:frame svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="5cm"><draw:text-box>
   <text:p><text:span text:style-name="Missing">Missing font</text:span></text:p>
   <text:p><text:span text:style-name="Installed">Installed font</text:span></text:p>
   <text:p><text:span text:style-name="Asian">報告</text:span></text:p>
  </draw:text-box></draw:frame>
 </draw:page></office:presentation></office:body>
</office:document>
)";

class FontTest : public EndToEndTest {
  protected:
    void SetUp() override {
        // The shared stem makes all three want fonts.pdf as their output, and the first test
        // relies on this for its numbered names.
        write_file(m_scratch / "fonts.fodt", kText);
        write_file(m_scratch / "fonts.fods", kSheet);
        write_file(m_scratch / "fonts.fodp", kSlides);
        copy_fixture("three-pages.fodt");  // in the office's default fonts, all installed
    }

    // Each document's fonts line holds the two missing fonts that set text, in order, each with
    // a replacement, and nothing else.
    static void expect_fonts_line(const std::string& err, const std::string& name) {
        // The prefix stops before the list of fonts, so a second line for the same document would
        // be counted too, whatever it listed.
        const std::vector<std::string> lines =
            lines_starting_with(err, "Pravel [convert] '" + name + "': fonts not installed");
        // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
        ASSERT_EQ(lines.size(), 1u) << err;
        const std::string& line = lines.front();
        // Ming is expected before Sans although the documents use Sans first, so the order in the
        // line is not the order of use.
        const std::string start = "Pravel [convert] '" + name +
                                  "': fonts not installed, replaced: Pravel Nowhere Ming -> ";
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        const auto second = line.find(", Pravel Nowhere Sans -> ");
        ASSERT_NE(second, std::string::npos) << line;
        // With an empty replacement the separator would begin exactly at start.size(), so only a
        // greater position proves that a name stands between.
        EXPECT_GT(second, start.size()) << line;  // a replacement is named
        // The arrow matters: DejaVu Sans may well be named as a replacement, but must not be
        // listed as a font that is replaced.
        EXPECT_EQ(line.find("DejaVu Sans ->"), std::string::npos) << line;
        EXPECT_EQ(line.find("Unused"), std::string::npos) << line;
        // The search begins after the separator found above; one more ", " would mean a third font
        // in the list.
        EXPECT_EQ(line.find(", ", second + 2), std::string::npos) << line;
    }
};

TEST_F(FontTest, EachKindNamesItsMissingFontsOnceAndStillConverts) {
    const std::vector<std::string> documents = {"fonts.fodt", "fonts.fods", "fonts.fodp",
                                                "three-pages.fodt"};
    // The same expectations hold for a plain run and for one with two jobs; only the counter in
    // the result lines differs.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        // PDFs left by the first pass would take the names, and the second pass would then number
        // its own differently.
        fs::remove_all(m_scratch / "out");
        std::vector<std::string> args = documents;
        args.insert(args.end(), {"-p", "out"});
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = pravel(args, scratch_options());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string counter = mode.empty() ? "" : "4/4 ";
        for (const std::string name : {"fonts.fodt", "fonts.fods", "fonts.fodp"}) {
            expect_fonts_line(r.err, name);
        }
        // The three share a stem: numbered in command-line order.
        for (const std::string pdf : {"fonts.pdf", "fonts_0001.pdf", "fonts_0002.pdf"}) {
            EXPECT_TRUE(fs::exists(m_scratch / "out" / pdf)) << pdf;
        }
        // The line comes right before the document's "->" line; an all-installed document has
        // none.
        const std::vector<std::string> lines = lines_starting_with(r.err, "Pravel [convert] ");
        // The fonts line puts the document's name in quotes and the result line does not, so this
        // prefix leaves the result line out of the count.
        EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] 'three-pages.fodt'").size(), 0u);
        // Guards the index lines.size() - 2 below, which would wrap around on a shorter list.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(),
                  "Pravel [convert] " + counter + "three-pages.fodt -> out/three-pages.pdf");
        // A fonts line for three-pages.fodt would stand between these two results. The text is
        // searched for, not compared whole, so that a counter before the name does not matter.
        EXPECT_NE(lines[lines.size() - 2].find("fonts.fodp -> out/fonts_0002.pdf"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(FontTest, StrictFontsFailsADocumentWithAReplacedFont) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        fs::remove_all(m_scratch / "out");
        // The document that converts stands between the two that fail, so the run must get past
        // the first failure and still reach the last input.
        std::vector<std::string> args = {
            "fonts.fodt", "three-pages.fodt", "fonts.fods", "--strict-fonts", "--keep-going", "-p",
            "out"};
        args.insert(args.end(), mode.begin(), mode.end());
        const RunResult r = pravel(args, scratch_options());
        EXPECT_EQ(r.status, 10) << r.err;
        for (const std::string name : {"fonts.fodt", "fonts.fods"}) {
            expect_fonts_line(r.err, name);
            EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] '" + name +
                                                     "' is not converted: --strict-fonts "
                                                     "accepts no replaced font")
                          .size(),
                      1u)
                << r.err;
        }
        EXPECT_FALSE(fs::exists(m_scratch / "out" / "fonts.pdf"));
        EXPECT_TRUE(fs::exists(m_scratch / "out" / "three-pages.pdf"));
        // Three inputs less two refused leave one converted; the failed ones are listed in
        // command-line order.
        EXPECT_NE(r.err.find("Pravel [convert] converted 1 of 3; failed: fonts.fodt, fonts.fods"),
                  std::string::npos)
            << r.err;
    }
    // Without --keep-going the first such document ends the run, as any failure does.
    const RunResult first =
        pravel({"fonts.fodt", "three-pages.fodt", "--strict-fonts", "-w"}, scratch_options());
    EXPECT_EQ(first.status, 10) << first.err;
    EXPECT_FALSE(fs::exists(m_scratch / "fonts.pdf"));
    // This document would convert on its own, so its absence shows that the run stopped at the
    // first one. There is no -p here, so the PDF would lie beside its input.
    EXPECT_FALSE(fs::exists(m_scratch / "three-pages.pdf"));
}

TEST_F(FontTest, CorpusDocumentsNameTheirMetricCompatibleReplacements) {
    // scripts/setup installs Carlito and Liberation: fontconfig's aliases choose them.
    struct Case {
        std::string document;
        // The pair as the fonts line spells it, the missing font first.
        std::string replaced;
    };
    const std::vector<Case> cases = {
        {"xlsx-wide-353cols.xlsx", "Calibri -> Carlito"},
        {"docx-tracked-changes.docx", "Times New Roman -> Liberation Serif"},
        {"xls-govdocs-labels.xls", "Arial -> Liberation Sans"},
    };
    std::vector<std::string> args;
    for (const Case& c : cases) args.push_back((kCorpus / c.document).string());
    args.insert(args.end(), {"-p", "out", "--jobs", "3"});
    const RunResult r = pravel(args, scratch_options());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Case& c : cases) {
        // Each document is looked up by the path it was given with, so the order in which the
        // three jobs report does not matter.
        const std::vector<std::string> lines =
            lines_starting_with(r.err, "Pravel [convert] '" + (kCorpus / c.document).string() +
                                           "': fonts not installed");
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // Only a part of the line is compared, so a document may have other replaced fonts as
        // well.
        EXPECT_NE(lines.front().find(c.replaced), std::string::npos) << lines.front();
    }
}

}  // namespace
}  // namespace pravel::test
