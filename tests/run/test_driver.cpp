#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::ScratchDir;

struct KeptOutcomes : RunReporter {
    std::vector<DocumentOutcome> outcomes;
    std::vector<std::string> counters;
    void document_done(const DocumentOutcome& outcome, const std::string& counter) override {
        outcomes.push_back(outcome);
        counters.push_back(counter);
    }
};

// A caller with its own reporter gets each document's record and none of its lines: here the
// documents that no office needs to see, refused and unreadable, with --keep-going.
TEST(DriverTest, OutcomesGoToTheReporterInsteadOfTheirLines) {
    ScratchDir scratch;
    const test::ScopedEnvironment cache("XDG_CACHE_HOME", (scratch / "cache").string());
    fs::create_directories(scratch / "folder.odt");
    test::write_file(scratch / "empty.docx", "");
    ConversionOptions options;
    options.input_files = {(scratch / "folder.odt").string(), (scratch / "missing.odt").string(),
                           (scratch / "empty.docx").string()};
    options.keep_going = true;

    CerrCapture captured;
    KeptOutcomes reporter;
    EXPECT_EQ(convert_documents(options, (scratch / "sandbox").string(), reporter), kExitNoPdf);
    const std::string err = captured.text();
    ASSERT_EQ(reporter.outcomes.size(), 3u) << err;
    EXPECT_EQ(reporter.counters, (std::vector<std::string>{"", "", ""}));
    const std::vector<std::pair<int, std::string>> expected{
        {kExitNoPdf, "refused"}, {kExitInputFile, "input"}, {kExitNoPdf, "refused"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DocumentOutcome& outcome = reporter.outcomes[i];
        EXPECT_EQ(outcome.input, options.input_files[i]);
        EXPECT_EQ(outcome.status, expected[i].first) << outcome.input;
        EXPECT_EQ(outcome.cause, expected[i].second) << outcome.input;
        EXPECT_FALSE(outcome.placed);
        EXPECT_FALSE(outcome.lines.empty());
        EXPECT_EQ(err.find(outcome.lines), std::string::npos) << "printed: " << outcome.lines;
    }
    EXPECT_EQ(reporter.outcomes[0].lines,
              "Pravel [convert] '" + options.input_files[0] + "' is a directory\n");
}

// The documents an office sees give the same records with one office started per document and
// with offices converting lists, through the same steps. A PDF/UA file that the office wrote
// without a structure tree is refused by the level check with its own cause word, and its line
// is the reporter's to tell, not printed on the way.
TEST(DriverTest, RecordsOfConvertedAndRefusedDocumentsAreTheSameWithAndWithoutJobs) {
    const fs::path corpus = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "corpus";
    for (const int jobs : {0, 2}) {
        SCOPED_TRACE("--jobs " + std::to_string(jobs));
        ScratchDir scratch;
        const fs::path wide = scratch / "wide.xlsx";
        const fs::path text = scratch / "text.fodt";
        const fs::path locked = scratch / "locked.docx";
        fs::copy_file(corpus / "xlsx-wide-353cols.xlsx", wide);
        fs::copy_file(fs::path(PRAVEL_SOURCE_DIR) / "tests" / "fixtures" / "three-pages.fodt",
                      text);
        fs::copy_file(corpus / "bad-encrypted-password-tika.docx", locked);
        ConversionOptions options;
        options.input_files = {wide.string(), text.string(), locked.string()};
        options.pdf_variant = false;
        options.pdf_level = PdfLevel::pdfua1;
        options.keep_going = true;
        options.jobs = jobs;

        CerrCapture captured;
        KeptOutcomes reporter;
        const int status = convert_documents(options, (scratch / "sandbox").string(), reporter);
        const std::string err = captured.text();
        EXPECT_EQ(status, kExitNoPdf) << err;
        ASSERT_EQ(reporter.outcomes.size(), 3u) << err;
        const std::vector<std::string> counters =
            jobs == 0 ? std::vector<std::string>{"", "", ""}
                      : std::vector<std::string>{"1/3 ", "2/3 ", "3/3 "};
        EXPECT_EQ(reporter.counters, counters);

        const DocumentOutcome& refused = reporter.outcomes[0];
        const std::string level_line = std::string(kConvertTag) + "the office wrote '" +
                                       wide.string() +
                                       "' without a structure tree, which PDF/UA needs\n";
        EXPECT_EQ(refused.status, kExitNoPdf);
        EXPECT_EQ(refused.cause, "no-structure-tree");
        // The sheet names Calibri, replaced here by Carlito: that line comes first.
        EXPECT_EQ(refused.lines, std::string(kConvertTag) + "'" + wide.string() +
                                     "': fonts not installed, replaced: Calibri -> Carlito\n" +
                                     level_line);
        EXPECT_EQ(refused.reason, level_line);
        EXPECT_FALSE(refused.placed);
        EXPECT_EQ(err.find(level_line), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(scratch / "wide.pdf"));

        const DocumentOutcome& converted = reporter.outcomes[1];
        EXPECT_EQ(converted.status, kExitSuccess) << converted.lines;
        EXPECT_EQ(converted.cause, "converted");
        EXPECT_EQ(converted.placed, std::optional<fs::path>(scratch / "text.pdf"));
        EXPECT_TRUE(fs::is_regular_file(scratch / "text.pdf"));

        // The reason names the document; the lines after it name the run's own files.
        const DocumentOutcome& password = reporter.outcomes[2];
        const std::string password_line =
            std::string(kConvertTag) + "'" + locked.string() + "' is password-protected\n";
        EXPECT_EQ(password.status, kExitNoPdf);
        EXPECT_EQ(password.cause, "password");
        EXPECT_EQ(password.reason, password_line);
        EXPECT_EQ(password.lines.rfind(password_line, 0), 0u) << password.lines;
        EXPECT_FALSE(password.placed);
    }
}

}  // namespace
}  // namespace pravel
