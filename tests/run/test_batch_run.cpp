#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "exec/process_children.h"
#include "run/batch_run.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::ScratchDir;

const fs::path kStandInOffice =
    fs::path(PRAVEL_SOURCE_DIR) / "tests" / "fixtures" / "stand-in-batch-office";

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps each document's outcome, and prints its lines as the command line does.
struct KeptOutcomes : PrintingReporter {
    std::vector<DocumentOutcome> outcomes;
    void document_done(const DocumentOutcome& outcome, const std::string& counter) override {
        outcomes.push_back(outcome);
        PrintingReporter::document_done(outcome, counter);
    }
};

// A document that never ends in the middle of a list: it alone fails, at its own time limit,
// counted from the end of the document before it; the rest of the list goes to a fresh office.
TEST(BatchRunTest, DocumentPastItsLimitInsideAListFailsAlone) {
    struct Case {
        bool keep_going;
        int status;
        std::vector<std::string> pdfs;
        std::string starts;
    };
    const std::vector<Case> cases{
        {true, 10, {"a.pdf", "b.pdf"}, "a.fodt hang.fodt b.fodt\nb.fodt\n"},
        {false, 10, {"a.pdf"}, "a.fodt hang.fodt b.fodt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep_going ? "keep going" : "stop at the first failure");
        ScratchDir scratch;
        const fs::path starts = scratch / "starts";
        const test::ScopedEnvironment starts_file("STAND_IN_STARTS", starts.string());
        const test::ScopedEnvironment cache("XDG_CACHE_HOME", (scratch / "cache").string());
        ConversionOptions options;
        for (const std::string name : {"a.fodt", "hang.fodt", "b.fodt"}) {
            test::write_file(scratch / name, "input");
            options.input_files.push_back((scratch / name).string());
        }
        options.output_path = (scratch / "out").string();
        options.values[SettingId::verify] = false;  // a stand-in's PDF is no PDF/A
        options.keep_going = c.keep_going;
        BatchSettings settings;
        settings.offices = 1;
        // Long enough for the stand-in office to start on a loaded machine, short for a test.
        settings.time_limit = std::chrono::seconds(5);

        CerrCapture captured;
        KeptOutcomes reporter;
        const int status = convert_in_batches(options, scratch / "sandbox", kStandInOffice.string(),
                                              settings, reporter);
        const std::string err = captured.text();
        EXPECT_EQ(status, c.status) << err;
        // The same run as records: each document's status, cause word and PDF, in order.
        std::vector<std::string> told;
        for (const DocumentOutcome& outcome : reporter.outcomes) {
            told.push_back(fs::path(outcome.input).filename().string() + " " +
                           std::to_string(outcome.status) + " " + outcome.cause + " " +
                           (outcome.placed ? outcome.placed->filename().string() : "-"));
        }
        std::vector<std::string> expected_told{"a.fodt 0 converted a.pdf",
                                               "hang.fodt 10 time-limit -"};
        if (c.keep_going) expected_told.push_back("b.fodt 0 converted b.pdf");
        EXPECT_EQ(told, expected_told);
        EXPECT_EQ(names_in(scratch / "out"), c.pdfs) << err;
        EXPECT_EQ(test::read_file(starts), c.starts);
        // The failure's lines, with the office's own output under them.
        const std::string expected =
            "Pravel [exec_cli] timeout, terminating child\n"
            "Pravel [convert] the time limit of 5 s was reached\n"
            "Pravel [convert] macro did not create temporary " +
            (scratch / "sandbox" / "office-1").string() + "/jobs.";
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        EXPECT_NE(err.find("stand-in office converting hang.fodt\n"), std::string::npos) << err;
        if (c.keep_going) {
            EXPECT_NE(err.find("Pravel [convert] converted 2 of 3; failed: " +
                               (scratch / "hang.fodt").string() + "\n"),
                      std::string::npos)
                << err;
        }
        // Nothing of the jobs stays in the profile; no office remains.
        EXPECT_EQ(names_in(scratch / "sandbox" / "office-1"),
                  (std::vector<std::string>{"pravel.lock", "user"}));
        EXPECT_EQ(test::live_processes_with_argument_containing(scratch.path().string()),
                  std::vector<int>{});
    }
}

// How documents are dealt out: in turn over the offices, an equal share each, and never more per
// office start than the bound.
TEST(BatchRunTest, DocumentsAreDealtInTurnWithinTheBound) {
    struct Case {
        int offices;
        std::size_t per_office;
        std::vector<std::string> starts;  // sorted: offices start in no fixed order
    };
    const std::vector<Case> cases{
        {1, 2, {"a.fodt b.fodt", "c.fodt d.fodt", "e.fodt"}},
        {2, 40, {"a.fodt c.fodt e.fodt", "b.fodt d.fodt"}},
        {8, 40, {"a.fodt", "b.fodt", "c.fodt", "d.fodt", "e.fodt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offices) + " offices, " + std::to_string(c.per_office));
        ScratchDir scratch;
        const fs::path starts = scratch / "starts";
        const test::ScopedEnvironment starts_file("STAND_IN_STARTS", starts.string());
        const test::ScopedEnvironment cache("XDG_CACHE_HOME", (scratch / "cache").string());
        ConversionOptions options;
        for (const std::string name : {"a.fodt", "b.fodt", "c.fodt", "d.fodt", "e.fodt"}) {
            test::write_file(scratch / name, "input");
            options.input_files.push_back((scratch / name).string());
        }
        options.output_path = (scratch / "out").string();
        options.values[SettingId::verify] = false;  // a stand-in's PDF is no PDF/A
        BatchSettings settings;
        settings.offices = c.offices;
        settings.documents_per_office = c.per_office;

        CerrCapture captured;
        PrintingReporter reporter;
        const int status = convert_in_batches(options, scratch / "sandbox", kStandInOffice.string(),
                                              settings, reporter);
        EXPECT_EQ(status, 0) << captured.text();
        std::vector<std::string> lines = test::lines_of(test::read_file(starts));
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.starts);
        EXPECT_EQ(names_in(scratch / "out"),
                  (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}));
    }
}

// A process an office leaves running after its own end is ended with the run.
TEST(BatchRunTest, ProcessesLeftByAnOfficeEndWithTheRun) {
    ScratchDir scratch;
    fs::create_symlink("/bin/sleep", scratch / "sleeper");
    const test::ScopedEnvironment starts("STAND_IN_STARTS", (scratch / "starts").string());
    const test::ScopedEnvironment sleeper("STAND_IN_SLEEPER", (scratch / "sleeper").string());
    const test::ScopedEnvironment cache("XDG_CACHE_HOME", (scratch / "cache").string());
    ConversionOptions options;
    for (const std::string name : {"a.fodt", "orphan.fodt", "b.fodt"}) {
        test::write_file(scratch / name, "input");
        options.input_files.push_back((scratch / name).string());
    }
    options.output_path = (scratch / "out").string();
    options.values[SettingId::verify] = false;  // a stand-in's PDF is no PDF/A
    BatchSettings settings;
    settings.offices = 2;

    CerrCapture captured;
    PrintingReporter reporter;
    {
        // As the program's main holds it around its run.
        const ProcessChildren children;
        EXPECT_EQ(convert_in_batches(options, scratch / "sandbox", kStandInOffice.string(),
                                     settings, reporter),
                  0)
            << captured.text();
    }
    EXPECT_EQ(names_in(scratch / "out"),
              (std::vector<std::string>{"a.pdf", "b.pdf", "orphan.pdf"}));
    EXPECT_EQ(test::live_processes_with_argument_containing(scratch.path().string()),
              std::vector<int>{});
}

}  // namespace
}  // namespace pravel
