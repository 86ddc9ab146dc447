/*
 * Checks that a token is taken from the first line of a file with the blanks around it trimmed,
 * and that an empty or missing file ends in an exception rather than an empty token.
 */
#include <gtest/gtest.h>

#include "common/token_file.h"
#include "support/test_support.h"
#include "trace/pravel_exception.h"

namespace pravel {
namespace {

TEST(TokenFile, TheFirstLineOfTheFileWithoutSurroundingSpace) {
    const test::ScratchDir dir;
    // The first line ends in a space and a carriage return, and both have to go.
    test::write_file(dir / "token", "  s3cret \r\nsecond line\n");
    EXPECT_EQ(read_token_file((dir / "token").string(), "Pravel [x] "), "s3cret");
    test::write_file(dir / "empty", " \n");
    for (const char* name : {"empty", "missing"}) {
        try {
            (void)read_token_file((dir / name).string(), "Pravel [x] ");
            ADD_FAILURE() << name;
        } catch (const PravelException& e) {
            EXPECT_EQ(e.exit_code, kExitCommandLine);
            // The line carries the caller's tag and names the file.
            EXPECT_EQ(e.message.rfind("Pravel [x] ", 0), 0u) << e.message;
            EXPECT_NE(e.message.find((dir / name).string()), std::string::npos) << e.message;
        }
    }
}

}  // namespace
}  // namespace pravel
