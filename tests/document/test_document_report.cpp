#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/document_report.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

ExecOutcome exited(int code) { return {code == 0 ? kExecSucceeded : kExecFailed, code, 0}; }
ExecOutcome killed_by(int signal) { return {kExecFailed, -1, signal}; }
ExecOutcome timed_out() { return {kExecTimedOut, -1, 0}; }

TEST(DocumentReportTest, FailureReasons) {
    struct Case {
        std::string macro_result;
        ExecOutcome office;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"password", exited(0), "'in/a b.docx' is password-protected"},
        {"unreadable", exited(0),
         "'in/a b.docx' cannot be read as a document (damaged, or of a kind the office does not "
         "know)"},
        {"no-pages", exited(0), "the page range 20-30 selects no page of 'in/a b.docx'"},
        {"export-failed", exited(0), "the office could not export 'in/a b.docx' as PDF"},
        // The macro's cause is the more precise one, however the office ended afterwards.
        {"password", killed_by(9), "'in/a b.docx' is password-protected"},
        {"", timed_out(), "the time limit of 3600 s was reached"},
        {"", killed_by(11), "the office ended with signal 11 before writing the PDF"},
        {"", exited(81), "the office ended with code 81 before writing the PDF"},
        {"", exited(0), "the office ended without converting 'in/a b.docx'"},
        // A PDF exported and then gone: nothing to say beyond the line that follows.
        {"exported", exited(0), ""},
        // A word from a newer macro that this program does not know.
        {"other", exited(0), ""},
    };
    for (const Case& c : cases) {
        const OfficeRunReport report{"in/a b.docx", "20-30", c.macro_result, c.office,
                                     std::chrono::seconds(3600)};
        EXPECT_EQ(failure_reason(report), c.reason) << c.macro_result;
    }
}

TEST(DocumentReportTest, MacroResultIsReadOnceAndRemoved) {
    ScratchDir dir;
    const fs::path pdf = dir / "payload.abc.pdf";
    EXPECT_EQ(macro_result_path(pdf), dir / "payload.abc.result");
    EXPECT_EQ(take_macro_result(pdf), "");

    test::write_file(dir / "payload.abc.result", "no-pages\n");
    EXPECT_EQ(take_macro_result(pdf), "no-pages");
    EXPECT_FALSE(fs::exists(dir / "payload.abc.result"));
    EXPECT_EQ(take_macro_result(pdf), "");
}

TEST(DocumentReportTest, DirectoryInputIsRefusedWithItsName) {
    ScratchDir dir;
    fs::create_directories(dir / "folder.docx");
    test::write_file(dir / "file.docx", "x");
    EXPECT_EQ(directory_refusal((dir / "file.docx").string()), "");
    EXPECT_EQ(directory_refusal((dir / "missing.docx").string()), "");
    EXPECT_EQ(directory_refusal((dir / "folder.docx").string()),
              "Pravel [convert] '" + (dir / "folder.docx").string() + "' is a directory\n");
}

TEST(DocumentReportTest, OutputFolderThatTakesNoNewFile) {
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to run as nobody";
    ScratchDir dir;
    // Owned by root and closed to others for writing; "kept.pdf" inside is open to everybody.
    fs::create_directories(dir / "closed");
    fs::permissions(dir / "closed", fs::perms::owner_all | fs::perms::others_read |
                                        fs::perms::others_exec | fs::perms::group_read |
                                        fs::perms::group_exec);
    test::write_file(dir / "closed" / "kept.pdf", "");
    fs::permissions(dir / "closed" / "kept.pdf", fs::perms::all);
    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);

    struct Case {
        fs::path folder;
        fs::path replaced;
        bool usable;
    };
    const std::vector<Case> cases = {
        {dir / "open", {}, true},
        {dir / "closed", {}, false},
        // An overwrite replaces the writable file in place.
        {dir / "closed", dir / "closed" / "kept.pdf", true},
        {dir / "closed", dir / "closed" / "new.pdf", false},
    };
    for (const Case& c : cases) {
        const test::ChildResult child =
            test::run_in_child(test::Trace::off, test::Privileges::unprivileged,
                               [&] { return output_folder_refusal(c.folder, c.replaced); });
        ASSERT_EQ(child.status, 0) << child.report;
        EXPECT_EQ(child.report, c.usable
                                    ? ""
                                    : "Pravel [convert] the output folder '" + c.folder.string() +
                                          "' cannot take a new file (Permission denied); "
                                          "choose another one with -p\n")
            << c.folder << " " << c.replaced;
        EXPECT_EQ(child.err, "");
    }
}

TEST(DocumentReportTest, EmptyOutputFolderIsTheCurrentDirectory) {
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to run as nobody";
    ScratchDir dir;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const test::ChildResult child =
        test::run_in_child(test::Trace::off, test::Privileges::unprivileged, [&] {
            fs::current_path(dir.path());
            return output_folder_refusal({}, {});
        });
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(child.report,
              "Pravel [convert] the output folder '.' cannot take a new file (Permission denied); "
              "choose another one with -p\n");
}

}  // namespace
}  // namespace pravel
