/*
 * Checks the input check, the target directory creation, the file writer and the trace dump
 * against real files, down to the exact message and exit code. outcome_of turns a call into one
 * string, so that success, a PravelException and a filesystem_error can all be compared with the
 * same kind of expectation, including across a process boundary. Path tables drive the first two
 * functions, with a scratch directory filled anew for each case. Permission cases run in a forked
 * child without root's rights, because root passes most permission checks, and the child's string
 * is compared in the parent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common_test_helpers.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::Privileges;
using test::read_file;
using test::ScratchDir;
using test::Trace;

const std::string kTag = "Pravel [common] ";

// "ok", or the message and code of the PravelException, or the kind of another exception.
std::string outcome_of(const std::function<void()>& operation) {
    // Other exception types are not caught here and end the test as an unexpected exception. An
    // exit code is appended in brackets, as in "... not found (21)", while a filesystem_error is
    // reduced to its error number, since its what() text varies between libraries.
    try {
        operation();
        return "ok";
    } catch (const PravelException& e) {
        return e.message + " (" + std::to_string(e.exit_code) + ")";
    } catch (const fs::filesystem_error& e) {
        return "filesystem_error " + std::to_string(e.code().value());
    }
}

// Entries of the scratch dir that the cases below refer to.
void make_fixture_entries(const ScratchDir& scratch) {
    test::write_file(scratch / "doc.odt", "document");
    fs::create_directory(scratch / "folder");
    fs::create_symlink(scratch / "doc.odt", scratch / "link.odt");
    // The target gone.odt is never created, so following this link ends in "not found" although
    // the link itself exists.
    fs::create_symlink(scratch / "gone.odt", scratch / "dangling.odt");
}

// One row of the path tables; name also becomes the test's name, so it has to be unique within its
// table and made of letters, digits and underscores.
struct PathCase {
    std::string name;
    std::string path;      // below the scratch dir
    std::string expected;  // with {path} for the full path as given
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Replaces the first "{path}" only; 6 is the length of that placeholder. An expectation without
// it, such as "ok", comes back unchanged. The path goes in raw, without quoting or escaping.
std::string expand(const std::string& pattern, const fs::path& path) {
    std::string text = pattern;
    const auto at = text.find("{path}");
    if (at != std::string::npos) text.replace(at, 6, path.string());
    return text;
}

// GoogleTest builds a new fixture object for each case, so the entries made in one case cannot
// collide with those of the next.
class CheckInputFileTest : public testing::TestWithParam<PathCase> {
  protected:
    ScratchDir m_scratch;
};

TEST_P(CheckInputFileTest, ChecksExistenceOnly) {
    make_fixture_entries(m_scratch);
    const fs::path path = m_scratch / GetParam().path;
    EXPECT_EQ(outcome_of([&] { check_input_file(path); }), expand(GetParam().expected, path));
}

// A directory is accepted because only existence is checked. A regular file used as a parent
// counts as "not found" just like a missing parent, and quotes or backslashes in the path appear
// unescaped in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInputFileTest,
    testing::Values(
        PathCase{"readable_file", "doc.odt", "ok"}, PathCase{"directory", "folder", "ok"},
        PathCase{"link_to_file", "link.odt", "ok"},
        PathCase{"missing", "missing.odt", kTag + "input file '{path}' not found (21)"},
        PathCase{"dangling_link", "dangling.odt", kTag + "input file '{path}' not found (21)"},
        PathCase{"missing_parent", "nowhere/doc.odt", kTag + "input file '{path}' not found (21)"},
        PathCase{"file_as_parent", "doc.odt/inner.odt",
                 kTag + "input file '{path}' not found (21)"},
        PathCase{"path_unquoted_in_message", "we\"ird\\name.odt",
                 kTag + "input file '{path}' not found (21)"}),
    [](const auto& info) { return info.param.name; });

TEST(CheckInputFileUnprivilegedTest, UnreadableFileAndUnsearchableParent) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    const ScratchDir scratch;
    const fs::path unreadable = scratch / "secret.odt";
    const fs::path locked = scratch / "locked";
    test::write_file(unreadable, "document");
    fs::permissions(unreadable, fs::perms::none);
    test::write_file(locked / "doc.odt", "document");
    fs::permissions(locked, fs::perms::none);

    // The returned string reaches the parent as child.report. Both calls share one child, so the
    // report has two lines, one for each path.
    const auto child = test::run_in_child(Trace::off, Privileges::unprivileged, [&] {
        return outcome_of([&] { check_input_file(unreadable); }) + "\n" +
               outcome_of([&] { check_input_file(locked / "doc.odt"); });
    });
    // The rights come back before the ASSERT below, which may leave the test early, so that the
    // directory can be entered again in any case.
    fs::permissions(locked, fs::perms::owner_all);

    ASSERT_EQ(child.status, 0);
    // The two refusals differ. An unreadable file is found and then reported with code 21, while
    // below a directory that cannot be searched even existence is unknown, and the EACCES comes
    // out as a filesystem_error.
    EXPECT_EQ(child.report, kTag + "failed to read from '" + unreadable.string() +
                                "' input file (21)\nfilesystem_error " + std::to_string(EACCES));
    EXPECT_EQ(child.err, "");
}

class EnsureTargetDirectoryTest : public testing::TestWithParam<PathCase> {
  protected:
    ScratchDir m_scratch;
};

TEST_P(EnsureTargetDirectoryTest, CreatesOrReportsCode10) {
    make_fixture_entries(m_scratch);
    // A file inside an existing directory, read again at the end, shows that no case empties or
    // recreates that directory.
    test::write_file(m_scratch / "folder" / "kept.pdf", "kept");
    const fs::path path = m_scratch / GetParam().path;
    const std::string outcome = outcome_of([&] { ensure_target_directory(path); });
    EXPECT_EQ(outcome, expand(GetParam().expected, path));
    if (outcome == "ok") {
        EXPECT_TRUE(fs::is_directory(path));
    }
    EXPECT_EQ(read_file(m_scratch / "folder" / "kept.pdf"), "kept");
}

// In the failing cases something that is not a directory is in the way: a regular file at the
// path, a regular file above it, or a link whose target is missing. All of them give code 10 with
// the full path as it was passed in.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureTargetDirectoryTest,
    testing::Values(PathCase{"existing_directory", "folder", "ok"},
                    PathCase{"several_missing_levels", "out/2024/05/pdf", "ok"},
                    PathCase{"dot_dot_component", "folder/../out", "ok"},
                    PathCase{"existing_regular_file", "doc.odt",
                             kTag + "failed to create the '{path}' target directory (10)"},
                    PathCase{"file_as_ancestor", "doc.odt/out/pdf",
                             kTag + "failed to create the '{path}' target directory (10)"},
                    PathCase{"dangling_link", "dangling.odt",
                             kTag + "failed to create the '{path}' target directory (10)"}),
    [](const auto& info) { return info.param.name; });

TEST(EnsureTargetDirectoryUnprivilegedTest, UnwritableParentGivesCode10) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    const ScratchDir scratch;
    const fs::path parent = scratch / "read-only";
    fs::create_directory(parent);
    // Mode 0505 lets the child's user list and enter the directory but not create anything in it.
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const fs::path target = parent / "out";
    const auto child = test::run_in_child(Trace::off, Privileges::unprivileged, [&] {
        return outcome_of([&] { ensure_target_directory(target); });
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report,
              kTag + "failed to create the '" + target.string() + "' target directory (10)");
    EXPECT_FALSE(fs::exists(target));
}

TEST(WriteFileTest, WritesExactlyLengthBytesAndCreatesParents) {
    const ScratchDir scratch;
    // The first 10 bytes are "line", CR, LF, NUL, 0xff, a space and the "t" of "tail". The NUL
    // shows that the length decides and not a terminator, and CR LF would reveal any newline
    // translation.
    const char bytes[] = "line\r\n\0\xff tail not written";
    const fs::path path = scratch / "user" / "Scripts" / "python" / "loConvert.py";
    EXPECT_TRUE(write_file(path, bytes, 10));
    EXPECT_EQ(read_file(path), std::string(bytes, 10));
}

TEST(WriteFileTest, ReplacesLongerContentCompletely) {
    const ScratchDir scratch;
    const fs::path path = scratch / "registrymodifications.xcu";
    // Going from 1000 bytes to 3 and then to 0 would leave old bytes behind if the file were not
    // truncated. The last step also shows that a null pointer is accepted together with length 0.
    test::write_file(path, std::string(1000, 'o'));
    EXPECT_TRUE(write_file(path, "new", 3));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_TRUE(write_file(path, nullptr, 0));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WriteFileTest, FailingWriteGivesFalse) {
    // Writes to /dev/full fail with ENOSPC although opening it succeeds, so this reaches the write
    // failure and not the open failure.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make writes fail";
    // Larger than the stream's buffer, so that the write itself reaches the device.
    const std::vector<char> bytes(1 << 20, 'x');
    EXPECT_FALSE(write_file("/dev/full", bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

TEST(WriteFileTest, BareFileNameGoesIntoCurrentDirectory) {
    const ScratchDir scratch;
    // A bare name has an empty parent path, for which no directory may be attempted. The current
    // directory belongs to the whole process, so it is changed in a child only.
    const fs::path dir = scratch.path();
    const auto child = test::run_in_child(Trace::off, Privileges::unchanged, [&] {
        fs::current_path(dir);
        return std::string(write_file("bare.bin", "abc", 3) ? "true" : "false");
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "true");
    EXPECT_EQ(read_file(scratch / "bare.bin"), "abc");
    // Counts the entries, so a stray directory or temporary file beside bare.bin would fail the
    // test.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(WriteFileTest, UnopenableFileGivesFalseAndUncreatableParentThrows) {
    const ScratchDir scratch;
    test::write_file(scratch / "plain", "x");
    fs::create_directory(scratch / "folder");
    // The parent exists here and only the open fails, because the path is a directory; that gives
    // false. Below, creating the parent fails on a regular file, and that throws.
    EXPECT_FALSE(write_file(scratch / "folder", "abc", 3));
    EXPECT_EQ(outcome_of([&] { (void)write_file(scratch / "plain" / "inner" / "f", "abc", 3); }),
              "filesystem_error " + std::to_string(ENOTDIR));
    EXPECT_EQ(read_file(scratch / "plain"), "x");
}

TEST(WriteFileUnprivilegedTest, UnwritableDirectoryGivesFalse) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    const ScratchDir scratch;
    const fs::path dir = scratch / "read-only";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    const auto child = test::run_in_child(Trace::off, Privileges::unprivileged, [&] {
        return std::string(write_file(dir / "f.xcu", "abc", 3) ? "true" : "false");
    });
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "false");
    EXPECT_EQ(child.err, "");
    EXPECT_FALSE(fs::exists(dir / "f.xcu"));
}

TEST(DumpFileToTraceTest, CopiesBytesUnchangedWithNothingAdded) {
    const ScratchDir scratch;
    // The explicit length 6 keeps the bytes after the NUL, which a plain literal would lose. The
    // last content is 204807 bytes, so a copy made in blocks would end on a partial one.
    for (const std::string& content :
         {std::string("{\n  \"input_doc\": \"a.odt\"\n}"), std::string("a\0b\r\n\xff", 6),
          std::string(200 * 1024 + 7, 'z')}) {
        test::write_file(scratch / "payload.json", content);
        const CerrCapture capture;
        dump_file_to_trace(scratch / "payload.json");
        EXPECT_EQ(capture.text(), content);
    }
}

TEST(DumpFileToTraceTest, EmptyFileLeavesStandardErrorUsable) {
    const ScratchDir scratch;
    test::write_file(scratch / "empty.json", "");
    const CerrCapture capture;
    dump_file_to_trace(scratch / "empty.json");
    // Inserting an empty stream buffer with operator<< sets failbit on the output stream, and
    // std::cerr would then drop everything written later. The "next line" below proves that output
    // still gets through.
    EXPECT_TRUE(std::cerr.good());
    std::cerr << "next line";
    EXPECT_EQ(capture.text(), "next line");
}

TEST(DumpFileToTraceTest, MissingFileGivesOneUntaggedLineWithQuotedPath) {
    const ScratchDir scratch;
    // The name holds one quote and one backslash; each must come out with a backslash in front in
    // the quoted path.
    const fs::path path = scratch / "pay\"load\\.json";
    const CerrCapture capture;
    dump_file_to_trace(path);
    EXPECT_EQ(capture.text(),
              "Failed to open file: \"" + scratch.path().string() + "/pay\\\"load\\\\.json\"\n");
}

}  // namespace
}  // namespace pravel
