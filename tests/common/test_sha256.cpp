#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "support/test_support.h"

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

// Published SHA-256 test vectors; the million bytes span many reads of the file.
TEST(FileDigestTest, SizeAndSumOfKnownContents) {
    const struct {
        const char* what;
        std::string content;
        const char* sha256;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    const ScratchDir scratch;
    for (const auto& c : cases) {
        write_file(scratch / "file", c.content);
        const std::optional<FileDigest> digest = file_digest(scratch / "file");
        ASSERT_TRUE(digest) << c.what;
        EXPECT_EQ(digest->size, c.content.size()) << c.what;
        EXPECT_EQ(digest->sha256, c.sha256) << c.what;
    }
}

TEST(FileDigestTest, NothingForWhatCannotBeRead) {
    const ScratchDir scratch;
    EXPECT_FALSE(file_digest(scratch / "missing"));
    // A directory opens, but cannot be read to its end.
    EXPECT_FALSE(file_digest(scratch.path()));
}

}  // namespace
}  // namespace pravel
