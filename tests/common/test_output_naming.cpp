/*
 * Checks how unique_output_path picks an output name: the plain stem and extension first, then
 * _0001 up to _9999, taking the first candidate that is free. The parameterised cases fill a
 * scratch folder with entries and compare the chosen path. Separate tests cover joining the folder
 * and the name, starting from a given candidate index, running out of names, and a file system
 * error while a candidate is being looked up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/output_naming.h"
#include "common_test_helpers.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

// The two link kinds differ in whether their target exists, and that decides the result: a
// dangling link leaves its name free, a link to a file takes it.
enum class Kind { file, directory, dangling_link, link_to_file };

struct Entry {
    std::string name;
    Kind kind;
};

// The link targets lie in the same folder under names that are no candidates for the stem report,
// so they cannot change which name is picked.
void make_entry(const fs::path& directory, const Entry& entry) {
    const fs::path path = directory / entry.name;
    switch (entry.kind) {
        case Kind::file:
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before the name is looked up.
            std::ofstream(path).put('x');
            break;
        case Kind::directory:
            fs::create_directory(path);
            break;
        case Kind::dangling_link:
            fs::create_symlink(directory / "no-such-target", path);
            break;
        case Kind::link_to_file:
            std::ofstream(directory / "target").put('x');
            fs::create_symlink(directory / "target", path);
            break;
    }
}

struct NamingCase {
    // It also becomes the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    std::string description;
    std::vector<Entry> existing;
    std::string extension;
    std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the description
// instead of the raw bytes of the struct.
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.description; }

class UniqueOutputPathTest : public testing::TestWithParam<NamingCase> {
  protected:
    ScratchDir m_scratch;
};

TEST_P(UniqueOutputPathTest, PicksFirstFreeName) {
    const NamingCase& c = GetParam();
    for (const Entry& entry : c.existing) make_entry(m_scratch.path(), entry);
    const fs::path result = unique_output_path(m_scratch.path(), "report", c.extension);
    // Compared as strings, because path comparison treats a doubled separator as a single one and
    // would hide it.
    EXPECT_EQ(result.string(), m_scratch.path().string() + "/" + c.expected);
    EXPECT_TRUE(fs::is_directory(m_scratch.path()));
}

// In fills_first_gap, report.pdf is taken and _0001 is free, so _0001 is chosen although _0002
// exists: the search takes the lowest gap, not the number after the highest.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniqueOutputPathTest,
    testing::Values(
        NamingCase{"nothing_present", {}, ".pdf", "report.pdf"},
        NamingCase{"plain_taken", {{"report.pdf", Kind::file}}, ".pdf", "report_0001.pdf"},
        NamingCase{"plain_and_first_taken",
                   {{"report.pdf", Kind::file}, {"report_0001.pdf", Kind::file}},
                   ".pdf",
                   "report_0002.pdf"},
        NamingCase{"fills_first_gap",
                   {{"report.pdf", Kind::file}, {"report_0002.pdf", Kind::file}},
                   ".pdf",
                   "report_0001.pdf"},
        NamingCase{"numbered_only_leaves_plain_free",
                   {{"report_0001.pdf", Kind::file}},
                   ".pdf",
                   "report.pdf"},
        NamingCase{
            "directory_is_taken", {{"report.pdf", Kind::directory}}, ".pdf", "report_0001.pdf"},
        NamingCase{
            "dangling_link_is_free", {{"report.pdf", Kind::dangling_link}}, ".pdf", "report.pdf"},
        NamingCase{"link_to_file_is_taken",
                   {{"report.pdf", Kind::link_to_file}},
                   ".pdf",
                   "report_0001.pdf"},
        NamingCase{"other_digit_counts_are_no_candidates",
                   {{"report.pdf", Kind::file},
                    {"report_1.pdf", Kind::file},
                    {"report_00001.pdf", Kind::file},
                    {"report_001.pdf", Kind::file}},
                   ".pdf",
                   "report_0001.pdf"},
        NamingCase{
            "other_extension_does_not_clash", {{"report.PDF", Kind::file}}, ".pdf", "report.pdf"},
        NamingCase{"empty_extension_has_no_dot", {{"report", Kind::file}}, "", "report_0001"},
        NamingCase{"extension_appended_as_given",
                   {{"report.tar.gz", Kind::file}},
                   ".tar.gz",
                   "report_0001.tar.gz"}),
    [](const testing::TestParamInfo<NamingCase>& info) { return info.param.description; });

TEST(UniqueOutputPathJoinTest, DirectoryWithTrailingSeparatorGetsNoSecondOne) {
    const ScratchDir scratch;
    const fs::path result = unique_output_path(scratch.path().string() + "/", "report", ".pdf");
    EXPECT_EQ(result.string(), scratch.path().string() + "/report.pdf");
}

TEST(UniqueOutputPathJoinTest, EmptyDirectoryGivesBareName) {
    // The result is relative to the current folder, so the stem is one that no file there is
    // likely to have.
    EXPECT_EQ(unique_output_path("", "pravel-naming-test-no-such-stem", ".pdf"),
              fs::path("pravel-naming-test-no-such-stem.pdf"));
}

TEST(UniqueOutputPathFromIndexTest, StartsAtTheGivenCandidateAndReportsTheOneChosen) {
    ScratchDir scratch;
    make_entry(scratch.path(), {"report_0002.pdf", Kind::file});
    // The index goes in as the first candidate to try and comes out as the one chosen; 0 stands
    // for the plain name.
    int index = 0;
    EXPECT_EQ(unique_output_path(scratch.path(), "report", ".pdf", index),
              scratch.path() / "report.pdf");
    EXPECT_EQ(index, 0);
    index = 2;  // e.g. after the plain name and _0001 were found taken by a move
    // Candidate 2 is the existing report_0002.pdf, so the search moves on to 3. The free plain
    // name and _0001 are not considered again.
    EXPECT_EQ(unique_output_path(scratch.path(), "report", ".pdf", index),
              scratch.path() / "report_0003.pdf");
    EXPECT_EQ(index, 3);
    // One past the last candidate, 9999, so there is nothing left to try even in a nearly empty
    // folder.
    index = 10000;
    EXPECT_THROW((void)unique_output_path(scratch.path(), "report", ".pdf", index),
                 PravelException);
}

TEST(UniqueOutputPathLimitTest, ThrowsWhenAllTenThousandNamesAreTaken) {
    const ScratchDir scratch;
    std::ofstream(scratch / "report.pdf").put('x');
    char name[32];
    // With the plain name, these 9999 files take all 10000 candidates.
    for (int index = 1; index <= 9999; ++index) {
        std::snprintf(name, sizeof name, "report_%04d.pdf", index);
        std::ofstream(scratch / name).put('x');
    }
    try {
        (void)unique_output_path(scratch.path(), "report", ".pdf");
        FAIL() << "no exception";
    } catch (const PravelException& e) {
        EXPECT_EQ(e.message,
                  "Pravel [common] output indexing aborted - too many file name clashes (tried "
                  "10000 times)");
        EXPECT_EQ(e.exit_code, 10);
    }

    // With only the last name free it must still be found, which shows that 9999 itself is tried.
    // Once 5000 is free as well, the lower number wins.
    fs::remove(scratch / "report_9999.pdf");
    EXPECT_EQ(unique_output_path(scratch.path(), "report", ".pdf"), scratch / "report_9999.pdf");
    fs::remove(scratch / "report_5000.pdf");
    EXPECT_EQ(unique_output_path(scratch.path(), "report", ".pdf"), scratch / "report_5000.pdf");
}

TEST(UniqueOutputPathErrorTest, FailingStatusQueryPropagatesFilesystemError) {
    if (!test::can_run_unprivileged()) GTEST_SKIP() << "needs root and the user nobody";
    const ScratchDir scratch;
    const fs::path locked = scratch / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::none);
    // Root passes over permission bits, so the query is made by an unprivileged child, which
    // cannot search the locked folder.
    const auto child = test::run_in_child(test::Trace::off, test::Privileges::unprivileged, [&] {
        try {
            (void)unique_output_path(locked, "report", ".pdf");
            return std::string("returned");
        } catch (const fs::filesystem_error& e) {
            return "filesystem_error " + std::to_string(e.code().value());
        }
    });
    // Access is given back before the assertion below, which would leave the test early on
    // failure.
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_EQ(child.status, 0);
    // The error must reach the caller; a name that cannot be looked up counts neither as free nor
    // as taken.
    EXPECT_EQ(child.report, "filesystem_error " + std::to_string(EACCES));
    EXPECT_EQ(child.err, "");
}

}  // namespace
}  // namespace pravel
