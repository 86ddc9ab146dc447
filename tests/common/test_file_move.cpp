/*
 * Exercises move_file and move_file_no_replace through their fast path, their copy-and-delete
 * fallback and their failures, comparing files, outcomes and the exact lines. move_with maps both
 * functions to one set of outcome words, so most tests run once for each. Tests that expect no
 * trace output derive from QuietMoveTest or run in a child with tracing off; trace tests fork a
 * child, because tracing cannot be switched off again. A second file system, where there is one,
 * forces the fallback, as do missing directories and refused links.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/file_move.h"
#include "common/output_naming.h"
#include "common_test_helpers.h"
#include "support/test_support.h"
#include "trace/trace.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::OtherFilesystemDir;
using test::Privileges;
using test::quoted_form;
using test::read_file;
using test::ScratchDir;
using test::Trace;

const std::string kTag = "Pravel [common] ";
// Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a copy that
// failed to carry the mode over would show.
constexpr auto kSourcePerms =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

enum class Function { move_file, move_file_no_replace };

std::string function_name(Function function) {
    return function == Function::move_file ? "move_file" : "move_file_no_replace";
}

void PrintTo(Function function, std::ostream* os) { *os << function_name(function); }

std::string outcome_word(MoveOutcome outcome) {
    switch (outcome) {
        case MoveOutcome::moved:
            return "moved";
        case MoveOutcome::destination_taken:
            return "destination_taken";
        case MoveOutcome::failed:
            return "failed";
    }
    // Reached only for a value outside the enumerators; it keeps the function returning a string
    // on all paths.
    return "?";
}

// Both functions' results in one vocabulary, so that tests can run over both. The lines they
// hand back go on std::cerr after their trace lines, as the reporter that takes them writes them.
std::string move_with(Function function, const fs::path& source, const fs::path& destination) {
    // Starts empty, so what goes to std::cerr below is the text of this one move. Tests about
    // lines the caller already holds have to call the functions directly.
    std::string lines;
    const std::string outcome =
        function == Function::move_file
            ? (move_file(source, destination, fs::copy_options::none, lines) ? "moved" : "failed")
            : outcome_word(move_file_no_replace(source, destination, lines));
    std::cerr << lines << std::flush;
    return outcome;
}

// Traced before the rename is tried, with both paths absolute. Callers must therefore pass
// absolute paths here even when the move was given relative ones.
std::string trying_line(const fs::path& source, const fs::path& destination) {
    return kTag + "trying an 'atomic fast path' rename from: " + quoted_form(source) +
           " to: " + quoted_form(destination) + "\n";
}

// Shows the source just as the move was given it, so a relative path stays relative, unlike in
// trying_line. The error number is that of the failed first attempt, for example EXDEV between
// file systems.
std::string fast_path_failed_line(const fs::path& source, int error_number) {
    return kTag + "'fast path' failed to rename " + quoted_form(source) + ": " +
           test::error_text(error_number) + ". trying to use a copy-and-delete fallback ...\n";
}

// Unlike the two trace lines above, this one is handed back to the caller and appears with tracing
// off as well.
std::string failed_copy_line(const fs::path& source, int error_number) {
    return kTag + "failed to copy " + quoted_form(source) + ": " + test::error_text(error_number) +
           "\n";
}

// Goes with the outcome "moved", because the destination is complete by then and only the source
// could not be deleted.
std::string failed_remove_line(const fs::path& source, int error_number) {
    return kTag + "failed to remove " + quoted_form(source) + ": " +
           test::error_text(error_number) + "\n";
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body; inside
// a helper it would end the helper alone. The expansion is an if without braces, so an else
// written after it would attach to that if.
#define SKIP_WITHOUT_OTHER_FILESYSTEM(dir) \
    if (!(dir).available()) GTEST_SKIP() << "no second filesystem (no separate tmpfs at /dev/shm)"

// Tests that look at what is printed without tracing. Tracing, once on, stays on for the
// process; the trace-on tests therefore run in forked children.
class QuietMoveTest : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all. With tracing on, the expected
        // empty std::cerr would never match.
        if (is_trace_enabled()) GTEST_SKIP() << "tracing was turned on earlier in this process";
    }
    ScratchDir m_scratch;
    OtherFilesystemDir m_other;
};

// Where the source lies and what the destination is; the destination is below the scratch dir.
struct MoveCase {
    std::string name;
    bool source_on_other_filesystem;
    std::string destination;
    bool destination_exists;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// QuietMoveTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class MoveLocationTest : public QuietMoveTest,
                         public testing::WithParamInterface<std::tuple<Function, MoveCase>> {};

TEST_P(MoveLocationTest, MovesOrKeepsExistingDestination) {
    const auto& [function, c] = GetParam();
    if (c.source_on_other_filesystem) SKIP_WITHOUT_OTHER_FILESYSTEM(m_other);
    const fs::path source =
        (c.source_on_other_filesystem ? m_other.path() : m_scratch.path()) / "payload.pdf";
    const fs::path destination = m_scratch / c.destination;
    // The length 19 counts the 18 bytes spelled out and the literal's closing NUL. The content
    // thus has a NUL in the middle and one at the end, and a move that handled it as text would
    // lose bytes.
    test::write_file(source, std::string("%PDF-1.7\0\r\n binary", 19));
    fs::permissions(source, kSourcePerms);
    if (c.destination_exists) test::write_file(destination, "older file");

    const CerrCapture capture;
    const std::string outcome = move_with(function, source, destination);

    EXPECT_EQ(capture.text(), "");
    // The only combination in which the functions differ. move_file overwrites the older file,
    // even through the fallback with copy_options::none, while move_file_no_replace leaves both
    // files as they were.
    if (c.destination_exists && function == Function::move_file_no_replace) {
        EXPECT_EQ(outcome, "destination_taken");
        EXPECT_EQ(read_file(destination), "older file");
        EXPECT_EQ(read_file(source), std::string("%PDF-1.7\0\r\n binary", 19));
        return;
    }
    EXPECT_EQ(outcome, "moved");
    // symlink_status looks at the name itself, so a link left behind would count as still present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(source)));
    EXPECT_EQ(read_file(destination), std::string("%PDF-1.7\0\r\n binary", 19));
    EXPECT_EQ(fs::status(destination).permissions(), kSourcePerms);
}

// Combine pairs both functions with the six cases, which gives 12 tests with names such as
// move_file_no_replace_other_filesystem.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveLocationTest,
    testing::Combine(
        testing::Values(Function::move_file, Function::move_file_no_replace),
        testing::Values(MoveCase{"same_directory", false, "result.pdf", false},
                        MoveCase{"existing_destination", false, "result.pdf", true},
                        MoveCase{"missing_directories", false, "new/deeper/result.pdf", false},
                        MoveCase{"other_filesystem", true, "result.pdf", false},
                        MoveCase{"other_filesystem_existing_destination", true, "result.pdf", true},
                        MoveCase{"other_filesystem_missing_directories", true,
                                 "new/deeper/result.pdf", false})),
    [](const auto& info) {
        return function_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

class MoveBothTest : public QuietMoveTest, public testing::WithParamInterface<Function> {};

INSTANTIATE_TEST_SUITE_P(Functions, MoveBothTest,
                         testing::Values(Function::move_file, Function::move_file_no_replace),
                         [](const auto& info) { return function_name(info.param); });

TEST_P(MoveBothTest, MissingSourceFailsWithAlwaysPrintedLine) {
    const fs::path source = m_scratch / "missing.pdf";
    const fs::path destination = m_scratch / "out" / "result.pdf";
    const CerrCapture capture;
    EXPECT_EQ(move_with(GetParam(), source, destination), "failed");
    // The line speaks of copying although a rename was tried first: that failure is only traced,
    // and the error reported is the one from the fallback.
    EXPECT_EQ(capture.text(), failed_copy_line(source, ENOENT));
    EXPECT_FALSE(fs::exists(destination));
}

// The caller's lines so far (a placement's fonts line) stay before the move's own, and nothing
// of the failure is printed by the move itself.
TEST_P(MoveBothTest, FailureLineFollowsTheLinesTheCallerHolds) {
    const fs::path source = m_scratch / "missing.pdf";
    const fs::path destination = m_scratch / "result.pdf";
    const std::string held = kTag + "a line the caller holds\n";
    std::string lines = held;
    const CerrCapture capture;
    // Called directly, because move_with has its own empty string and could not show that earlier
    // text is kept.
    if (GetParam() == Function::move_file) {
        EXPECT_FALSE(move_file(source, destination, fs::copy_options::none, lines));
    } else {
        EXPECT_EQ(move_file_no_replace(source, destination, lines), MoveOutcome::failed);
    }
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(lines, held + failed_copy_line(source, ENOENT));
}

TEST_P(MoveBothTest, LinesQuoteDoubleQuotesAndBackslashesInPaths) {
    // The source is missing on purpose, since the failure line is the simplest way to get the path
    // printed.
    const fs::path source = m_scratch / "we\"ird\\name.pdf";
    const CerrCapture capture;
    EXPECT_EQ(move_with(GetParam(), source, m_scratch / "result.pdf"), "failed");
    EXPECT_EQ(capture.text(), kTag + "failed to copy \"" + m_scratch.path().string() +
                                  "/we\\\"ird\\\\name.pdf\": " + test::error_text(ENOENT) + "\n");
}

TEST_P(MoveBothTest, UnremovableSourceIsReportedAndBothFilesRemain) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    const fs::path locked = m_scratch / "locked";
    const fs::path source = locked / "payload.pdf";
    const fs::path out = m_scratch / "out";
    test::write_file(source, "content");
    // Leaves mode 0666. With fs.protected_hardlinks=1 Linux lets a user link another user's file
    // only if it can read and write it, so this mode keeps the hard link open to nobody as well.
    fs::permissions(source, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                               fs::perms::others_exec));
    fs::create_directory(out);
    fs::permissions(out, fs::perms::all);
    // Readable, but nobody may delete entries in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);

    const Function function = GetParam();
    const auto child = test::run_in_child(Trace::off, Privileges::unprivileged, [&] {
        return move_with(function, source, out / "result.pdf");
    });
    // Restored before the ASSERT below, which may return early, so that the directory can be
    // emptied again whatever the result.
    fs::permissions(locked, fs::perms::owner_all);

    ASSERT_EQ(child.status, 0);
    // A source that cannot be deleted does not turn the move into a failure: the content has
    // arrived, so the outcome is "moved" and the leftover is only reported.
    EXPECT_EQ(child.report, "moved");
    EXPECT_EQ(child.err, failed_remove_line(source, EACCES));
    EXPECT_EQ(read_file(source), "content");
    EXPECT_EQ(read_file(out / "result.pdf"), "content");
}

TEST_F(QuietMoveTest, CopyOptionsOtherThanNoneArePassedOn) {
    // Copy options matter only in the fallback, as a rename has no use for them; the second file
    // system makes sure that the copy is reached.
    SKIP_WITHOUT_OTHER_FILESYSTEM(m_other);
    const fs::path source = m_other / "payload.pdf";
    const fs::path destination = m_scratch / "result.pdf";
    test::write_file(source, "new");
    test::write_file(destination, "old");
    const CerrCapture capture;
    std::string lines;
    // skip_existing leaves "old" in place, and move_file still returns true without a line, so a
    // skipped copy does not count as a failure.
    EXPECT_TRUE(move_file(source, destination, fs::copy_options::skip_existing, lines));
    EXPECT_EQ(read_file(destination), "old");
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(lines, "");
}

TEST_F(QuietMoveTest, NoReplaceTreatsDanglingLinkAsTaken) {
    // The same file system tests the fast path and the other one the fallback. Without a second
    // file system that round is left out and the test does not skip as a whole.
    for (const bool other_filesystem : {false, true}) {
        if (other_filesystem && !m_other.available()) continue;
        SCOPED_TRACE(other_filesystem ? "other filesystem" : "same filesystem");
        const fs::path source = (other_filesystem ? m_other.path() : m_scratch.path()) / "a.pdf";
        const fs::path destination = m_scratch / "result.pdf";
        test::write_file(source, "content");
        // Removes the link from the round before, not its target; create_symlink would otherwise
        // fail because the name exists.
        fs::remove(destination);
        fs::create_symlink(m_scratch / "no-such-target", destination);
        const CerrCapture capture;
        EXPECT_EQ(move_with(Function::move_file_no_replace, source, destination),
                  "destination_taken");
        EXPECT_EQ(capture.text(), "");
        EXPECT_TRUE(fs::is_symlink(destination));
        // Had the copy opened the destination through the link, this file would now exist.
        EXPECT_FALSE(fs::exists(m_scratch / "no-such-target"));
        EXPECT_EQ(read_file(source), "content");
    }
}

TEST_F(QuietMoveTest, NoReplaceTakenNameLetsCallerPickTheNextOne) {
    const fs::path source = m_scratch / "payload.pdf";
    const fs::path out = m_scratch / "out";
    test::write_file(source, "converted");
    fs::create_directory(out);

    // The name is free when it is chosen and taken before the move, which is the gap between
    // choosing and moving that destination_taken exists for.
    const fs::path first = unique_output_path(out, "report", ".pdf");
    test::write_file(first, "written by someone else meanwhile");
    EXPECT_EQ(move_with(Function::move_file_no_replace, source, first), "destination_taken");
    EXPECT_EQ(read_file(first), "written by someone else meanwhile");

    // Asking again sees the file now at the first name and goes on to report_0001.pdf. The refused
    // move left the source in place, so the same source serves for the second try.
    const fs::path second = unique_output_path(out, "report", ".pdf");
    EXPECT_EQ(second, out / "report_0001.pdf");
    EXPECT_EQ(move_with(Function::move_file_no_replace, source, second), "moved");
    EXPECT_EQ(read_file(second), "converted");
    EXPECT_FALSE(fs::exists(source));
}

class NoReplaceRaceTest : public QuietMoveTest, public testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Filesystems, NoReplaceRaceTest, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "other_filesystem" : "same_filesystem");
});

TEST_P(NoReplaceRaceTest, ExactlyOneOfConcurrentMovesClaimsTheName) {
    const bool other_filesystem = GetParam();
    if (other_filesystem) SKIP_WITHOUT_OTHER_FILESYSTEM(m_other);
    const fs::path source_dir = other_filesystem ? m_other.path() : m_scratch.path();
    // Eight threads compete for one name in each of 20 rounds, since a single round could pass by
    // lucky timing.
    constexpr int kMovers = 8;
    constexpr int kRounds = 20;
    const CerrCapture capture;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path destination = m_scratch / ("claimed_" + std::to_string(round) + ".pdf");
        std::vector<fs::path> sources;
        for (int i = 0; i < kMovers; ++i) {
            sources.push_back(source_dir / ("source_" + std::to_string(i)));
            // Each source is filled with its own letter, "a" to "h", so the destination's content
            // tells which mover wrote it and a mixture of two would show.
            test::write_file(sources.back(), std::string(4096, static_cast<char>('a' + i)));
        }
        // Holds the threads back until all of them have been started, so that their moves overlap
        // as much as possible.
        std::atomic<bool> go{false};
        // Each thread writes only the element with its own index, and the vector never grows, so
        // no lock is needed; join() makes the results visible to this thread.
        std::vector<MoveOutcome> outcomes(kMovers, MoveOutcome::failed);
        std::vector<std::thread> movers;
        for (int i = 0; i < kMovers; ++i) {
            movers.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                std::string lines;
                outcomes[i] = move_file_no_replace(sources[i], destination, lines);
            });
        }
        go = true;
        for (auto& mover : movers) mover.join();

        int winner = -1;
        for (int i = 0; i < kMovers; ++i) {
            if (outcomes[i] == MoveOutcome::moved) {
                EXPECT_EQ(winner, -1) << "two moves claimed the name in round " << round;
                winner = i;
                EXPECT_FALSE(fs::exists(sources[i]));
            } else {
                // Losing must be reported as destination_taken, not failed, on both file systems,
                // and a loser's source must be untouched.
                EXPECT_EQ(outcomes[i], MoveOutcome::destination_taken);
                EXPECT_EQ(read_file(sources[i]), std::string(4096, static_cast<char>('a' + i)));
                // Clears the loser's file, so that the next round, which uses the same source
                // names, starts from new files.
                fs::remove(sources[i]);
            }
        }
        // Stops here when nobody won, because the next line uses winner to work out the expected
        // letter and -1 would give a wrong one.
        ASSERT_NE(winner, -1) << "no move claimed the name in round " << round;
        EXPECT_EQ(read_file(destination), std::string(4096, static_cast<char>('a' + winner)));
    }
    EXPECT_EQ(capture.text(), "");
}

TEST(NoReplaceCopyFailureTest, PartialCopyIsRemovedAndSourceKept) {
    const ScratchDir scratch;
    const OtherFilesystemDir other;
    // A rename or link on one file system writes no file data and would not meet the size limit,
    // so the source has to lie elsewhere.
    SKIP_WITHOUT_OTHER_FILESYSTEM(other);
    const fs::path source = other / "payload.pdf";
    const fs::path destination = scratch / "result.pdf";
    const std::string content(256 * 1024, 'p');
    test::write_file(source, content);

    // A file size limit makes the copy fail after the first bytes have been written.
    const auto child = test::run_in_child(Trace::off, Privileges::unchanged, [&] {
        // SIGXFSZ would by default kill the child at the limit; ignored, it lets the write fail
        // with EFBIG, the error the line below must name.
        signal(SIGXFSZ, SIG_IGN);
        // Allows 65536 of the 262144 bytes, so the copy breaks off part way. The hard limit is
        // lowered too, which is one more reason to do this in a child: the test process keeps its
        // own limits.
        const rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        return move_with(Function::move_file_no_replace, source, destination);
    });

    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "failed");
    EXPECT_EQ(child.err, failed_copy_line(source, EFBIG));
    // The partial file has to go, or its name would count as taken on the next try.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    EXPECT_EQ(read_file(source), content);
}

// Gives false when the setting is absent or unreadable, as the extraction then fails, so the test
// that relies on it skips.
bool hard_links_protected() {
    std::ifstream setting("/proc/sys/fs/protected_hardlinks");
    int value = 0;
    return (setting >> value) && value == 1;
}

TEST(NoReplaceLinkRefusedTest, FallsBackToCopyWhenTheLinkIsNotPermitted) {
    if (geteuid() != 0 || !test::can_drop_privileges() || !hard_links_protected()) {
        GTEST_SKIP() << "needs root, the user nobody and fs.protected_hardlinks=1 to make link() "
                        "fail with EPERM on one filesystem";
    }
    const ScratchDir scratch;
    const fs::path source = scratch / "payload.pdf";  // root's, so nobody may not link it
    const fs::path destination = scratch / "result.pdf";
    test::write_file(source, "content");
    // Mode 0644 lets nobody read the file but not write it: the kernel refuses the hard link with
    // EPERM, yet the copy can still read the content.
    fs::permissions(source, kSourcePerms | fs::perms::others_read);

    const auto child = test::run_in_child(Trace::on, Privileges::unprivileged, [&] {
        return move_with(Function::move_file_no_replace, source, destination);
    });

    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "moved");
    // Only the two trace lines are expected. No remove line follows, so the child was able to
    // delete the source after copying it.
    EXPECT_EQ(child.err, trying_line(source, destination) + fast_path_failed_line(source, EPERM));
    EXPECT_EQ(read_file(destination), "content");
    EXPECT_EQ(fs::status(destination).permissions(), kSourcePerms | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(source));
}

// Trace lines, in children that turn tracing on.
class MoveTraceTest : public testing::TestWithParam<Function> {
  protected:
    // Runs the move with the scratch dir as the current directory and relative paths.
    test::ChildResult move_in_scratch(const std::string& source, const std::string& destination) {
        // The parameter is read in the parent and captured by value, along with the paths, for use
        // in the child. Changing the current directory there leaves the test process where it was.
        const Function function = GetParam();
        const fs::path dir = m_scratch.path();
        return test::run_in_child(Trace::on, Privileges::unchanged, [=] {
            fs::current_path(dir);
            return move_with(function, source, destination);
        });
    }
    ScratchDir m_scratch;
};

INSTANTIATE_TEST_SUITE_P(Functions, MoveTraceTest,
                         testing::Values(Function::move_file, Function::move_file_no_replace),
                         [](const auto& info) { return function_name(info.param); });

TEST_P(MoveTraceTest, FastPathLineShowsAbsolutePathsUnnormalised) {
    test::write_file(m_scratch / "payload.pdf", "content");
    // The directory has to exist although ".." leaves it again, because the kernel looks up each
    // component in turn.
    fs::create_directory(m_scratch / "sub");
    const auto child = move_in_scratch("payload.pdf", "sub/../result.pdf");
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "moved");
    // The path is made absolute by putting the current directory in front, and "sub/.." stays in
    // the text.
    EXPECT_EQ(child.err, trying_line(m_scratch / "payload.pdf", m_scratch / "sub/../result.pdf"));
    EXPECT_EQ(read_file(m_scratch / "result.pdf"), "content");
}

TEST_P(MoveTraceTest, FallbackIntoMissingDirectoryIsTraced) {
    test::write_file(m_scratch / "payload.pdf", "content");
    const auto child = move_in_scratch("payload.pdf", "new/result.pdf");
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "moved");
    // The missing directory makes the first attempt fail with ENOENT; the fallback then creates
    // "new" and copies into it. The second line has the relative source as it was passed.
    EXPECT_EQ(child.err, trying_line(m_scratch / "payload.pdf", m_scratch / "new/result.pdf") +
                             fast_path_failed_line("payload.pdf", ENOENT));
    EXPECT_EQ(read_file(m_scratch / "new/result.pdf"), "content");
    EXPECT_FALSE(fs::exists(m_scratch / "payload.pdf"));
}

TEST_P(MoveTraceTest, MissingSourceShowsAllThreeLines) {
    const auto child = move_in_scratch("missing.pdf", "result.pdf");
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "failed");
    // Both attempts fail with ENOENT, so the same error appears twice, first in the trace and then
    // in the line handed back.
    EXPECT_EQ(child.err, trying_line(m_scratch / "missing.pdf", m_scratch / "result.pdf") +
                             fast_path_failed_line("missing.pdf", ENOENT) +
                             failed_copy_line("missing.pdf", ENOENT));
}

TEST_P(MoveTraceTest, AcrossFilesystemsTheFastPathFailsWithCrossDeviceError) {
    const OtherFilesystemDir other;
    SKIP_WITHOUT_OTHER_FILESYSTEM(other);
    test::write_file(other / "payload.pdf", "content");
    // The source is passed as an absolute path, as it lies outside the current directory, so it
    // looks the same in both trace lines.
    const auto child = move_in_scratch((other / "payload.pdf").string(), "result.pdf");
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "moved");
    EXPECT_EQ(child.err, trying_line(other / "payload.pdf", m_scratch / "result.pdf") +
                             fast_path_failed_line(other / "payload.pdf", EXDEV));
    EXPECT_EQ(read_file(m_scratch / "result.pdf"), "content");
}

TEST(NoReplaceTraceTest, TakenDestinationPrintsOnlyTheFastPathLine) {
    const ScratchDir scratch;
    test::write_file(scratch / "payload.pdf", "content");
    test::write_file(scratch / "result.pdf", "older file");
    const auto child = test::run_in_child(Trace::on, Privileges::unchanged, [&] {
        return move_with(Function::move_file_no_replace, scratch / "payload.pdf",
                         scratch / "result.pdf");
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "destination_taken");
    // A taken name ends the move at once. It is not traced as a failed fast path, and no copy is
    // tried, since a copy would meet the same file.
    EXPECT_EQ(child.err, trying_line(scratch / "payload.pdf", scratch / "result.pdf"));
}

}  // namespace
}  // namespace pravel
