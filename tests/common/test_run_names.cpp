#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/run_names.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// An input is known under every name that leads to it, and an output once it is written.
TEST(RunNamesTest, KnowsInputsUnderEveryNameAndOutputsOnceWritten) {
    const ScratchDir scratch;
    write_file(scratch / "doc.pdf", "input");
    write_file(scratch / "other.pdf", "not an input");
    fs::create_directories(scratch / "sub");
    fs::create_hard_link(scratch / "doc.pdf", scratch / "hard.pdf");
    fs::create_symlink("doc.pdf", scratch / "link.pdf");
    const fs::path saved = fs::current_path();
    fs::current_path(scratch.path());

    RunNames names({"doc.pdf"});
    for (const char* same : {"doc.pdf", "./doc.pdf", "sub/../doc.pdf", "hard.pdf", "link.pdf"}) {
        EXPECT_TRUE(names.is_claimed(same)) << same;
        EXPECT_TRUE(names.is_claimed(scratch / same)) << same;
    }
    EXPECT_FALSE(names.is_claimed("other.pdf"));
    EXPECT_FALSE(names.is_claimed("missing.pdf"));
    write_file(scratch / "out.pdf", "written");
    EXPECT_FALSE(names.is_claimed("out.pdf"));
    names.claim("out.pdf");
    EXPECT_TRUE(names.is_claimed(scratch / "out.pdf"));
    fs::current_path(saved);
}

// The outputs of an earlier run that a run keeps are its own from the start, under any name.
TEST(RunNamesTest, KeptOutputsAreClaimedFromTheStart) {
    const ScratchDir scratch;
    write_file(scratch / "kept.pdf", "an earlier run's PDF");
    fs::create_symlink("kept.pdf", scratch / "link.pdf");
    const RunNames names({(scratch / "doc.odt").string()}, {(scratch / "kept.pdf").string()});
    EXPECT_TRUE(names.is_claimed(scratch / "kept.pdf"));
    EXPECT_TRUE(names.is_claimed(scratch / "link.pdf"));
    EXPECT_FALSE(names.is_claimed(scratch / "kept_0001.pdf"));
}

// Another run replaces a PDF this run wrote, which frees its inode number; the file system soon
// gives that number to a new file, e.g. the PDF the other run then writes under another stem. That
// file is not this run's: with -w it must be replaced, not given a numbered name beside it.
TEST(RunNamesTest, AFileThatGotTheInodeOfAReplacedOutputIsNotClaimed) {
    const ScratchDir scratch;
    write_file(scratch / "doc2.pdf", "this run's PDF");
    RunNames names({});
    names.claim(scratch / "doc2.pdf");
    const ino_t freed = inode_of(scratch / "doc2.pdf");
    write_file(scratch / "other.tmp", "another run's PDF");
    fs::rename(scratch / "other.tmp", scratch / "doc2.pdf");
    EXPECT_TRUE(names.is_claimed(scratch / "doc2.pdf"));  // the name stays this run's
    // New files until one gets the freed number; the file systems that reuse numbers (ext4, xfs)
    // give it out again among the first few.
    fs::path reused;
    for (int n = 0; n < 2000 && reused.empty(); ++n) {
        const fs::path candidate = scratch / ("doc3_" + std::to_string(n) + ".pdf");
        write_file(candidate, "another run's PDF");
        if (inode_of(candidate) == freed) reused = candidate;
    }
    if (reused.empty()) GTEST_SKIP() << "this file system did not give the inode number out again";
    EXPECT_FALSE(names.is_claimed(reused)) << reused;
}

}  // namespace
}  // namespace pravel
