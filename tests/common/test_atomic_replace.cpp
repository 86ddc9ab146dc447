/*
 * Drives replace_atomically and replace_obstacle against real files and checks the state on disk
 * as well as the return value. ReplaceTest crosses two places for the target with three things
 * already at its name, and each run compares content, mode, directory entries and message lines.
 * The failure tests then use a full tmpfs, a directory and an immutable file to show that a
 * refused replacement leaves the target as it was. Failure text comes back through the caller's
 * string, so std::cerr, where it is captured, must stay empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_replace.h"
#include "common_test_helpers.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::CerrCapture;
using test::entries_starting_with;
using test::quoted_form;
using test::read_file;
using test::ScratchDir;
using test::TmpfsMount;
using test::write_file;

const std::string kTag = "Pravel [common] ";

// With other_file_system the target directory is a tmpfs of its own while the source stays in the
// scratch directory, so a single rename from source to target would fail with EXDEV.
enum class Place { same_file_system, other_file_system };
enum class Existing { none, file, link_to_victim };

struct ReplaceCase {
    Place place;
    Existing existing;
};

// GoogleTest calls this to print a parameter; "other/2" stands for the link_to_victim case on the
// second file system.
void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << (c.place == Place::same_file_system ? "same" : "other") << "/"
        << static_cast<int>(c.existing);
}

class ReplaceTest : public testing::TestWithParam<ReplaceCase> {};

// The target's directory then holds the new bytes under the target's name as a plain file, and
// nothing else new; a link is replaced as a link and its target keeps its content.
TEST_P(ReplaceTest, PutsTheFileAtTheTargetAndNothingElse) {
    const ReplaceCase c = GetParam();
    const ScratchDir scratch;
    std::unique_ptr<TmpfsMount> mount;
    fs::path directory = scratch / "out";
    if (c.place == Place::other_file_system) {
        mount = std::make_unique<TmpfsMount>(scratch / "mnt", "1m");
        if (!mount->available()) GTEST_SKIP() << mount->why();
        directory = mount->path();
    }
    fs::create_directories(directory);
    const fs::path source = scratch / "payload.pdf";
    write_file(source, "new bytes");
    // Mode 0644 is set outright so that the umask has no say in the comparison at the end.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    const fs::path target = directory / "doc.pdf";
    std::vector<std::string> expected{"doc.pdf"};
    if (c.existing == Existing::file) write_file(target, "old bytes");
    if (c.existing == Existing::link_to_victim) {
        write_file(directory / "victim.txt", "victim");
        // The link text is relative and resolves inside directory. A write that followed the link
        // would change victim.txt, which the last check would catch.
        fs::create_symlink("victim.txt", target);
        // Order counts when the vectors are compared, and doc.pdf comes before victim.txt.
        expected.push_back("victim.txt");
    }

    const CerrCapture capture;
    std::string lines;
    EXPECT_TRUE(replace_atomically(source, target, lines));
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(lines, "");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "new bytes");
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(entries_starting_with(directory, ""), expected);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
    if (c.existing == Existing::link_to_victim) {
        EXPECT_EQ(read_file(directory / "victim.txt"), "victim");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    testing::Values(ReplaceCase{Place::same_file_system, Existing::none},
                    ReplaceCase{Place::same_file_system, Existing::file},
                    ReplaceCase{Place::same_file_system, Existing::link_to_victim},
                    ReplaceCase{Place::other_file_system, Existing::none},
                    ReplaceCase{Place::other_file_system, Existing::file},
                    ReplaceCase{Place::other_file_system, Existing::link_to_victim}));

// A full file system: the old file keeps every byte, no partial copy stays, the source stays
// for its owner to remove, and the line names the target.
TEST(ReplaceFailureTest, FullFileSystemLeavesTheOldFileAsItWas) {
    const ScratchDir scratch;
    const TmpfsMount mount(scratch / "mnt", "64k");
    if (!mount.available()) GTEST_SKIP() << mount.why();
    const fs::path target = mount.path() / "doc.pdf";
    // The old file has to be written before fill() uses up the rest of the 64k; the 32768 new
    // bytes then find no room beside its 8192.
    write_file(target, std::string(8192, 'o'));
    mount.fill();
    const fs::path source = scratch / "payload.pdf";
    write_file(source, std::string(32768, 'n'));

    const CerrCapture capture;
    // The caller's lines so far (a placement's fonts line) stay before the failure's.
    std::string lines = kTag + "a line the caller holds\n";
    EXPECT_FALSE(replace_atomically(source, target, lines));
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(lines, kTag + "a line the caller holds\n" + kTag + "failed to replace " +
                         quoted_form(target) + ": " + test::error_text(ENOSPC) + "\n");
    EXPECT_EQ(read_file(target), std::string(8192, 'o'));
    EXPECT_EQ(entries_starting_with(mount.path(), ""),
              (std::vector<std::string>{"doc.pdf", "filler"}));
    EXPECT_TRUE(fs::exists(source));
}

// What cannot be replaced is known beforehand and, tried anyway, fails without harm.
TEST(ReplaceFailureTest, DirectoryAndImmutableTargetsAreNamed) {
    const ScratchDir scratch;
    const fs::path source = scratch / "payload.pdf";
    write_file(source, "new");
    const fs::path directory = scratch / "x.pdf";
    fs::create_directories(directory / "inside");
    EXPECT_EQ(replace_obstacle(directory), "it is a directory");
    {
        std::string lines;
        EXPECT_FALSE(replace_atomically(source, directory, lines));
        // rfind with position 0 matches only at the start, so a result of 0 means the line begins
        // with this prefix; the reason after it is left open.
        EXPECT_EQ(lines.rfind(kTag + "failed to replace " + quoted_form(directory), 0), 0u)
            << lines;
    }
    EXPECT_TRUE(fs::exists(directory / "inside"));
    EXPECT_EQ(replace_obstacle(scratch / "missing.pdf"), "");

    const fs::path locked = scratch / "locked.pdf";
    write_file(locked, "old");
    EXPECT_EQ(replace_obstacle(locked), "");
    if (!test::set_immutable_flag(locked, true))
        GTEST_SKIP() << "no immutable flag here (needs root)";
    EXPECT_EQ(replace_obstacle(locked), "it is marked immutable");
    bool replaced = true;
    {
        std::string lines;
        replaced = replace_atomically(source, locked, lines);
    }
    // Linux refuses to delete an immutable file, even for root, so the flag is cleared before the
    // checks and before scratch goes out of scope.
    test::set_immutable_flag(locked, false);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(read_file(locked), "old");
}

}  // namespace
}  // namespace pravel
