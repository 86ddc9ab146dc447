#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/driver.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::ScratchDir;

struct KeptOutcomes : RunReporter {
    std::vector<DocumentOutcome> outcomes;
    void document_done(const DocumentOutcome& outcome, const std::string& counter) override {
        EXPECT_EQ(counter, "");
        outcomes.push_back(outcome);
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

}  // namespace
}  // namespace pravel
