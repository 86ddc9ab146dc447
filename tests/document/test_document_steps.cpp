/*
 * Checks the steps around one document's conversion and the count kept over a whole run.
 * check_document() accepts or refuses an input before conversion, judge_temporary_pdf() turns what
 * the office left behind into a verdict, and unconverted_outcome() carries that verdict's status
 * on. RunTally takes the status of one document after another and decides whether the run goes on;
 * finish() gives the final status of a run that was not cut short.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "document/document_steps.h"
#include "run/run_report.h"
#include "run/run_tally.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

// Both ways of running offices judge through this one step: its lines are what either prints.
TEST(DocumentStepsTest, VerdictOnTheTemporaryPdf) {
    ScratchDir dir;
    test::write_file(dir / "in.odt", "x");
    const fs::path pdf = dir / "payload.1.pdf";
    const std::string input = (dir / "in.odt").string();
    // The same report serves three verdicts in turn; what changes between them is the macro's word
    // and the file at pdf.
    OfficeRunReport report{input, "", "", {}, std::chrono::seconds(120)};
    report.office.signal = 11;

    // Nothing exists at pdf yet, so the lines give the reason first and then the missing file.
    const PdfVerdict missing = judge_temporary_pdf(report, pdf);
    EXPECT_FALSE(missing.complete);
    EXPECT_EQ(missing.status, kExitNoPdf);
    EXPECT_EQ(missing.cause, "office-crashed");
    EXPECT_EQ(missing.lines,
              "Pravel [convert] the office ended with signal 11 before writing the PDF\n"
              "Pravel [convert] macro did not create temporary " +
                  pdf.string() + "\n");

    // This text breaks off without the %%EOF line that ends the accepted PDF below.
    test::write_file(pdf, "%PDF-1.4\ncut off");
    // The signal 11 is still in the report, yet the macro's word now takes its place as the cause.
    report.macro_result = "export-failed";
    const PdfVerdict cut = judge_temporary_pdf(report, pdf);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.cause, "export-failed");
    EXPECT_EQ(cut.lines, "Pravel [convert] the office could not export '" + input +
                             "' as PDF\n"
                             "Pravel [convert] macro left an incomplete temporary " +
                             pdf.string() + "\n");
    EXPECT_FALSE(fs::exists(pdf)) << "a truncated PDF must not stay to be placed";

    // The report still holds the failure word and the signal; a complete PDF outweighs both and
    // leaves no lines.
    test::write_file(pdf, "%PDF-1.4\n1 0 obj\nendobj\n%%EOF\n");
    const PdfVerdict whole = judge_temporary_pdf(report, pdf);
    EXPECT_TRUE(whole.complete);
    EXPECT_FALSE(whole.failed());
    EXPECT_EQ(whole.lines, "");
    EXPECT_TRUE(fs::exists(pdf));
}

// The verdict says what the document counts with: a full temporary folder is the place's fault
// (24, as an unwritable profile), anything else the document's (10).
TEST(DocumentStepsTest, VerdictCarriesTheStatusTheDocumentCountsWith) {
    ScratchDir dir;
    const fs::path pdf = dir / "payload.1.pdf";
    const struct {
        const char* macro_result;
        int status;
    } cases[] = {{"no-space", kExitProfileNotWritable},
                 {"export-failed", kExitNoPdf},
                 {"password", kExitNoPdf}};
    for (const auto& c : cases) {
        OfficeRunReport report{
            (dir / "in.odt").string(), "", c.macro_result, {}, std::chrono::seconds(120)};
        // No PDF is ever written here, so the three verdicts differ through the macro's word
        // alone.
        const PdfVerdict verdict = judge_temporary_pdf(report, pdf);
        EXPECT_TRUE(verdict.failed()) << c.macro_result;
        EXPECT_EQ(verdict.status, c.status) << c.macro_result;
        EXPECT_EQ(verdict.cause, c.macro_result);
        EXPECT_EQ(unconverted_outcome("in.odt", verdict, verdict.lines).status, c.status);
    }
}

TEST(DocumentStepsTest, ChecksReturnTheirRefusalAndThrowForAMissingInput) {
    ScratchDir dir;
    fs::create_directories(dir / "folder.docx");
    test::write_file(dir / "file.doc", "x");
    test::write_file(dir / "empty.docx", "");
    ConversionOptions options;
    const RunNames names(std::vector<std::string>{});

    const DocumentCheck file = check_document(options, (dir / "file.doc").string(), names);
    EXPECT_TRUE(file.passed()) << file.lines;
    EXPECT_EQ(file.name.stem, "file");

    const DocumentCheck folder = check_document(options, (dir / "folder.docx").string(), names);
    EXPECT_EQ(folder.lines,
              "Pravel [convert] '" + (dir / "folder.docx").string() + "' is a directory\n");
    // The reason is the refusal line without its newline, tag included.
    EXPECT_EQ(folder.reason + "\n", folder.lines);
    EXPECT_EQ(folder.status, 10);
    EXPECT_EQ(folder.cause, "refused");

    // The checks of the document's own bytes are part of the same step.
    const DocumentCheck empty = check_document(options, (dir / "empty.docx").string(), names);
    EXPECT_EQ(empty.lines, "Pravel [convert] '" + (dir / "empty.docx").string() +
                               "' is not a valid Word document (empty)\n");

    // A missing input is thrown, not returned as a refusal, so a caller has to handle both ways.
    try {
        (void)check_document(options, (dir / "missing.docx").string(), names);
        ADD_FAILURE() << "a missing input passed";
    } catch (const PravelException& e) {
        EXPECT_EQ(e.exit_code, 21);
    }
}

// Which status ends the run, for both ways of running offices.
TEST(DocumentStepsTest, TallyDecidesWhatEndsTheRun) {
    struct Case {
        KeepGoing keep_going;
        std::vector<int> statuses;
        std::optional<int> ended;  // the status record() ended the run with
        int finished;              // finish()'s status when it did not
    };
    // In the second row the 10 ends the run before the last 0 is recorded. In the third both
    // failures are tallied and finish() answers 10, not 21. A 35 ends the run even with
    // KeepGoing::yes.
    const std::vector<Case> cases{
        {KeepGoing::no, {0, 0}, std::nullopt, 0},
        {KeepGoing::no, {0, 10, 0}, 10, 0},
        {KeepGoing::yes, {0, 10, 21, 0}, std::nullopt, 10},
        {KeepGoing::yes, {0, 35, 0}, 35, 0},
    };
    for (const Case& c : cases) {
        RunTally tally;
        std::optional<int> ended;
        for (std::size_t i = 0; i < c.statuses.size() && !ended; ++i) {
            ended = tally.record("d" + std::to_string(i), c.statuses[i], c.keep_going);
        }
        EXPECT_EQ(ended, c.ended);
        if (!ended) {
            test::CerrCapture cerr;
            EXPECT_EQ(tally.finish(c.keep_going), c.finished);
            // Among the rows that keep going, the third is the one to get here: two zeros out of
            // four, with d1 and d2 failed.
            if (c.keep_going == KeepGoing::yes) {
                EXPECT_EQ(cerr.text(), "Pravel [convert] converted 2 of 4; failed: d1, d2\n");
            } else {
                EXPECT_EQ(cerr.text(), "");
            }
        }
    }
}

}  // namespace
}  // namespace pravel
