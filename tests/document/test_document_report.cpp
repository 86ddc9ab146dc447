/*
 * Checks the sentences and cause words that explain a conversion without a PDF, and the refusals
 * given before one starts. A report joins the word left by the macro with how the office process
 * ended; the reason and the cause are both derived from it. The refusals are plain strings in
 * which an empty one means the path may be used, so the tests compare whole lines. Inputs are real
 * directories, pipes, sockets and links in a scratch folder, and the permission tests ask their
 * question in an unprivileged child process.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "document/document_report.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

// Builds how an office run ended for the table below: code 0 counts as success, any other code as
// failure, and the last field, the signal, stays 0.
ExecOutcome exited(int code) { return {code == 0 ? kExecSucceeded : kExecFailed, code, 0}; }
// A process ended by a signal has no exit code, so -1 fills that field; a timeout leaves it the
// same way.
ExecOutcome killed_by(int signal) { return {kExecFailed, -1, signal}; }
ExecOutcome timed_out() { return {kExecTimedOut, -1, 0}; }

TEST(DocumentReportTest, FailureReasonsAndTheirWords) {
    struct Case {
        std::string macro_result;
        ExecOutcome office;
        std::string reason;
        std::string cause;
    };
    // Rows with a macro word are decided by that word, even when the office exited with 0. With an
    // empty word the office's end decides: exited(81) gives office-failed, while exited(0) gives
    // not-converted.
    const std::vector<Case> cases = {
        {"password", exited(0), "'in/a b.docx' is password-protected", "password"},
        {"unreadable", exited(0),
         "'in/a b.docx' cannot be read as a document (damaged, or of a kind the office does not "
         "know)",
         "unreadable"},
        {"no-pages", exited(0), "the page range 20-30 selects no page of 'in/a b.docx'",
         "no-pages"},
        {"export-failed", exited(0), "the office could not export 'in/a b.docx' as PDF",
         "export-failed"},
        // The macro's cause is the more precise one, however the office ended afterwards.
        {"password", killed_by(9), "'in/a b.docx' is password-protected", "password"},
        {"", timed_out(), "the time limit of 90 s was reached", "time-limit"},
        {"",
         {kExecOverMemory, -1, 0},
         "'in/a b.docx' needed more than 2.0 GiB of memory",
         "memory-limit"},
        {"", killed_by(11), "the office ended with signal 11 before writing the PDF",
         "office-crashed"},
        {"", exited(81), "the office ended with code 81 before writing the PDF", "office-failed"},
        {"", exited(0), "the office ended without converting 'in/a b.docx'", "not-converted"},
        // A PDF exported and then gone: nothing to say beyond the line that follows.
        {"exported", exited(0), "", "incomplete"},
        // A word from a newer macro that this program does not know.
        {"other", exited(0), "", "incomplete"},
    };
    for (const Case& c : cases) {
        // The 90 s and the 2 << 30 bytes (2 GiB) given here are the limits quoted in the time and
        // memory rows.
        const OfficeRunReport report{
            "in/a b.docx",         "20-30", c.macro_result, c.office, std::chrono::seconds(90),
            std::uint64_t{2} << 30};
        EXPECT_EQ(failure_reason(report), c.reason) << c.macro_result;
        EXPECT_EQ(failure_cause(report), c.cause) << c.macro_result;
    }
}

TEST(DocumentReportTest, MacroResultIsReadOnceAndRemoved) {
    ScratchDir dir;
    const fs::path pdf = dir / "payload.abc.pdf";
    EXPECT_EQ(macro_result_path(pdf), dir / "payload.abc.result");
    // Nothing has been written yet, and that reads as an empty word, not as an error.
    EXPECT_EQ(take_macro_result(pdf), "");

    test::write_file(dir / "payload.abc.result", "no-pages\n");
    EXPECT_EQ(take_macro_result(pdf), "no-pages");
    EXPECT_FALSE(fs::exists(dir / "payload.abc.result"));
    // The first read deleted the file, so a second one finds no word.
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

TEST(DocumentReportTest, SizesInWords) {
    // The unit changes at exact powers of 1024, and GiB carry one decimal, cut off: 3 << 29 is
    // half of 3 GiB, hence 1.5. The largest value is one byte short of 2^34 GiB, which is
    // 17179869184, so it shows as 17179869183.9.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KiB"},
        {std::uint64_t{512} << 20, "512 MiB"},
        {(std::uint64_t{1} << 30) - 1, "1023 MiB"},
        {std::uint64_t{1} << 30, "1.0 GiB"},
        // Rounded down: a bound is never shown as more than it is.
        {(std::uint64_t{2} << 30) - 1, "1.9 GiB"},
        {std::uint64_t{3} << 29, "1.5 GiB"},
        {~std::uint64_t{0}, "17179869183.9 GiB"},
    };
    for (const auto& [bytes, words] : cases) EXPECT_EQ(size_in_words(bytes), words) << bytes;
}

// A pipe, a device or a socket is named for what it is; a file, a directory (refused by its own
// check) and a missing name (left to the input check) pass, and a link counts as what it names.
TEST(DocumentReportTest, NonRegularInputIsRefusedWithWhatItIs) {
    ScratchDir dir;
    test::write_file(dir / "file.odt", "x");
    fs::create_directories(dir / "folder.odt");
    ASSERT_EQ(::mkfifo((dir / "fifo.odt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.odt");
    fs::create_symlink(dir / "file.odt", dir / "link.odt");
    // Binding is what creates the socket's entry in the folder; no listen() or connection is
    // needed for the type check.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket.odt").string();
    // Strictly less, so that at least one byte of the zeroed sun_path stays as the terminator
    // after copy(), which adds none itself.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    for (const char* name : {"file.odt", "folder.odt", "missing.odt", "link.odt"}) {
        EXPECT_EQ(regular_file_refusal((dir / name).string()), "") << name;
    }
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"fifo.odt", "a named pipe (FIFO), not a file"},
        {"zero.odt", "a character device, not a file"},
        {"socket.odt", "a socket, not a file"},
    };
    for (const auto& [name, what] : refused) {
        EXPECT_EQ(regular_file_refusal((dir / name).string()),
                  "Pravel [convert] '" + (dir / name).string() + "' is " + what + "\n");
    }
    ::close(listener);
}

TEST(DocumentReportTest, OutputFolderThatTakesNoNewFile) {
    // Root may write whatever the mode bits say, so the check has to run as another user to see
    // the folder closed.
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to run as nobody";
    ScratchDir dir;
    // Owned by root and closed to others for writing; "kept.pdf" inside is open to everybody.
    fs::create_directories(dir / "closed");
    // Mode 0755: others can list and enter the folder but cannot create a name in it.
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
        // The string returned by the callable comes back as child.report, and anything printed to
        // standard error as child.err.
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
    // Mode 0705: the child may enter the folder, which current_path() needs, but not create a file
    // in it.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const test::ChildResult child =
        test::run_in_child(test::Trace::off, test::Privileges::unprivileged, [&] {
            // The directory is changed inside the callable, so that it is in force when the empty
            // folder is judged.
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
