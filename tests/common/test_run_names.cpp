#include <gtest/gtest.h>
#include <unistd.h>

#include "common/run_names.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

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

}  // namespace
}  // namespace pravel
