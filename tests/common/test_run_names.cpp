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

}  // namespace
}  // namespace pravel
