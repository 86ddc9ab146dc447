/*
 * Checks the text that goes into a report: the settings object, the level words with their checks,
 * the reason taken from a document's printed lines, and the full JSON line. The JSON is parsed
 * back into a property tree, so the tests compare members and their order, not raw text. The
 * settings object is built first and placed in the context that `report_line` receives with the
 * outcome and the input's digest.
 */
#include <gtest/gtest.h>

// The JSON parser still includes Boost's old bind header; its placeholders are not used here.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "run/report_entry.h"
#include "support/test_support.h"

namespace pt = boost::property_tree;

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

// Throws on malformed JSON, which fails the calling test. A property tree keeps every scalar as
// text, so numbers are compared as strings such as "1.250", and a JSON null reads as "null".
pt::ptree parsed(const std::string& json) {
    std::istringstream in(json);
    pt::ptree tree;
    pt::read_json(in, tree);
    return tree;
}

// Every setting that changes the PDF or where it goes changes the object; the others do not.
TEST(ReportEntryTest, OptionsObjectChangesWithEverySettingThatDecidesThePdf) {
    const ConversionOptions base;
    const std::string plain = report_options(base);
    EXPECT_EQ(parsed(plain).get<std::string>("level"), "PDFA");
    const struct {
        const char* what;
        std::function<void(ConversionOptions&)> change;
        // True if the change must alter the object, false if it must leave it identical to the
        // default one. A setting wrongly left out would let an old PDF pass as current; one
        // wrongly included would make unchanged documents be converted again.
        bool counts;
    } cases[] = {
        {"-f PDF", [](ConversionOptions& o) { o.pdf_variant = false; }, true},
        {"-f PDFA2", [](ConversionOptions& o) { o.pdf_level = PdfLevel::pdfa2b; }, true},
        {"-s 2", [](ConversionOptions& o) { o.page_range = "2-999999"; }, true},
        {"-o Print", [](ConversionOptions& o) { o.optimize_for_print = true; }, true},
        {"-y Large", [](ConversionOptions& o) { o.use_pagedef_for_ODS = false; }, true},
        {"-C", [](ConversionOptions& o) { o.custom_params = {"WHOLESPREADSHEETLAYOUT"}; }, true},
        {"-b OOo", [](ConversionOptions& o) { o.use_bookmarks = true; }, true},
        {"-p", [](ConversionOptions& o) { o.output_path = "out"; }, true},
        {"-d", [](ConversionOptions& o) { o.output_name = "x"; }, true},
        {"-w", [](ConversionOptions& o) { o.overwrite = true; }, false},
        {"--jobs", [](ConversionOptions& o) { o.jobs = 4; }, false},
        {"--timeout", [](ConversionOptions& o) { o.time_limit = std::chrono::seconds(5); }, false},
        {"--keep-going", [](ConversionOptions& o) { o.keep_going = true; }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the defaults, so a difference can come only from
        // that one setting.
        ConversionOptions changed = base;
        c.change(changed);
        EXPECT_EQ(report_options(changed) != plain, c.counts) << c.what;
        EXPECT_NO_THROW(parsed(report_options(changed))) << c.what;
    }
    // Different spellings of one folder must give one recorded value, or the same run typed
    // differently would seem to have other settings. "./out//" is resolved against the current
    // directory, and its dot and trailing slashes are dropped.
    for (const char* folder : {"out", "out/", "out/../out", "./out//"}) {
        ConversionOptions relative;
        relative.output_path = folder;
        EXPECT_EQ(parsed(report_options(relative)).get<std::string>("output_folder"),
                  (std::filesystem::current_path() / "out").string())
            << folder;
    }
    // The root is the edge case of dropping trailing slashes: its only slash must stay, or the
    // folder would be empty.
    ConversionOptions root;
    root.output_path = "/";
    EXPECT_EQ(parsed(report_options(root)).get<std::string>("output_folder"), "/");
}

// With no explicit level, `pdf_variant` alone decides between "PDFA" and "PDF"; the other rows
// take their word from the level. The checks are looked up by word, and both words that include UA
// call for the structure tree.
TEST(ReportEntryTest, LevelWordsAndTheirChecks) {
    const struct {
        bool pdf_variant;
        PdfLevel level;
        const char* word;
        std::vector<std::string> checks;
    } cases[] = {
        {true, PdfLevel::none, "PDFA", {"pdfa1-conformance"}},
        {false, PdfLevel::none, "PDF", {}},
        {true, PdfLevel::pdfa2b, "PDFA2", {}},
        {true, PdfLevel::pdfa3b, "PDFA3", {}},
        {false, PdfLevel::pdfua1, "PDFUA", {"structure-tree"}},
        {true, PdfLevel::pdfa2b_ua1, "PDFA2UA", {"structure-tree"}},
    };
    for (const auto& c : cases) {
        ConversionOptions options;
        options.pdf_variant = c.pdf_variant;
        options.pdf_level = c.level;
        EXPECT_EQ(level_word(options), c.word);
        // The expected word is passed, not the computed one, so a wrong word does not also make
        // the check list fail.
        EXPECT_EQ(level_checks(c.word), c.checks) << c.word;
    }
}

// The reason is the first line that tells one, however the run ordered its lines.
TEST(ReportEntryTest, ReasonIsTheFirstTaggedLineBeyondTheProcessLayer) {
    // The tag and the line's newline are cut from the result. In the second case the `exec_cli`
    // line comes first but is passed over, so the `convert` line below it is the reason. Indented
    // lines without a tag never count, which leaves the reason empty when there is nothing else.
    // The third case has no final newline and must still be read to its end.
    const struct {
        const char* lines;
        const char* reason;
    } cases[] = {
        {"Pravel [convert] 'a.doc' is password-protected\n"
         "Pravel [convert] macro did not create temporary /tmp/x.pdf\n",
         "'a.doc' is password-protected"},
        {"Pravel [exec_cli] child exited with code 11\n"
         "Pravel [convert] the office ended with signal 11 before writing the PDF\n"
         "        loConvert.py LoConvert Entering ...\n",
         "the office ended with signal 11 before writing the PDF"},
        {"Pravel [common] input file 'm.odt' not found", "input file 'm.odt' not found"},
        {"        loConvert.py only the macro's lines\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_reason(c.lines), c.reason) << c.lines;
}

// One line, every member there in the documented order, with nulls for what a failed
// document has not.
TEST(ReportEntryTest, FailedDocumentLine) {
    const ScratchDir scratch;
    // Nine bytes, the `input_size` expected below.
    write_file(scratch / "a.doc", "encrypted");
    ReportContext context;
    context.options = report_options(ConversionOptions());
    context.level = "PDFA";
    const DocumentOutcome outcome{
        {10, "password", "Pravel [convert] 'a.doc' is password-protected\n",
         "Pravel [convert] 'a.doc' is password-protected\n"},
        (scratch / "a.doc").string(),
        std::nullopt,
        {}};
    const std::string line = report_line(outcome, context, 1.25, file_digest(scratch / "a.doc"));
    // The first newline must also be the last character: the newlines inside the outcome's own
    // texts must not break the line, as a report is read line by line.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const pt::ptree entry = parsed(line);
    std::vector<std::string> keys;
    // The tree keeps members in the order of the text, so comparing this list finds a missing,
    // extra or moved member alike.
    for (const auto& member : entry) keys.push_back(member.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"schema",         "input",
                                              "input_path",     "input_size",
                                              "input_sha256",   "outcome",
                                              "status",         "cause",
                                              "reason",         "output",
                                              "output_path",    "output_size",
                                              "output_sha256",  "level_asked",
                                              "pdfaid_part",    "pdfaid_conformance",
                                              "pdfuaid_part",   "structure_tree",
                                              "level_checks",   "pages",
                                              "fonts_embedded", "fonts_not_embedded",
                                              "replaced_fonts", "office_version",
                                              "seconds",        "options"}));
    EXPECT_EQ(entry.get<std::string>("schema"), "1");
    EXPECT_EQ(entry.get<std::string>("outcome"), "failed");
    EXPECT_EQ(entry.get<std::string>("status"), "10");
    EXPECT_EQ(entry.get<std::string>("cause"), "password");
    // The tag and newline that the outcome's reason carries are gone in the report.
    EXPECT_EQ(entry.get<std::string>("reason"), "'a.doc' is password-protected");
    EXPECT_EQ(entry.get<std::string>("input_size"), "9");
    EXPECT_EQ(entry.get<std::string>("output"), "null");
    EXPECT_EQ(entry.get<std::string>("office_version"), "null");
    // Seconds are written with three decimals, so 1.25 becomes 1.250.
    EXPECT_EQ(entry.get<std::string>("seconds"), "1.250");
}

// The PDF's sums come from the placed file, the replaced fonts from the outcome; facts that a
// file libqpdf cannot read does not have stay null.
TEST(ReportEntryTest, ConvertedDocumentLine) {
    const ScratchDir scratch;
    write_file(scratch / "a.docx", "document");
    // Three bytes that are no PDF: size and digest can still be taken, while facts such as the
    // page count cannot. The digest expected below is the well-known SHA-256 of "abc".
    write_file(scratch / "a.pdf", "abc");
    ReportContext context;
    context.options = report_options(ConversionOptions());
    context.level = "PDFA";
    context.office_version = "LibreOffice 7.4.7.2";
    const DocumentOutcome outcome{{0, "converted", "", ""},
                                  (scratch / "a.docx").string(),
                                  scratch / "a.pdf",
                                  {{"Calibri", "Carlito"}}};
    // No input digest is passed although the file exists, which shows that `report_line` does not
    // compute one itself.
    const pt::ptree entry = parsed(report_line(outcome, context, 0, std::nullopt));
    EXPECT_EQ(entry.get<std::string>("outcome"), "converted");
    // The cause word "converted" is not repeated as a cause: a success has null there.
    EXPECT_EQ(entry.get<std::string>("cause"), "null");
    EXPECT_EQ(entry.get<std::string>("input_sha256"), "null");  // not given
    EXPECT_EQ(entry.get<std::string>("output_path"), (scratch / "a.pdf").string());
    EXPECT_EQ(entry.get<std::string>("output_size"), "3");
    EXPECT_EQ(entry.get<std::string>("output_sha256"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(entry.get<std::string>("pages"), "null");
    // Array elements are children with empty keys, and a final dot adds no further key, so the two
    // dots name the first element of `level_checks`.
    EXPECT_EQ(entry.get<std::string>("level_checks.."), "pdfa1-conformance");
    const pt::ptree& replaced = entry.get_child("replaced_fonts");
    // Must stop the test on failure, because `front()` on an empty tree is undefined.
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced.front().second.get<std::string>("font"), "Calibri");
    EXPECT_EQ(replaced.front().second.get<std::string>("replacement"), "Carlito");
    EXPECT_EQ(entry.get<std::string>("office_version"), "LibreOffice 7.4.7.2");
}

}  // namespace
}  // namespace pravel
