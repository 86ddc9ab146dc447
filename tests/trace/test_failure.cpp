#include <gtest/gtest.h>

#include "trace/failure.h"
#include "trace/trace.h"

namespace pravel {
namespace {

TEST(FailureTest, OneLineFailureTellsItsLineOnceWithItsNewline) {
    const Failure failure =
        failure_of(kExitInputFile, "input", kCommonTag, "input file 'a.docx' not found");
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(failure.status, kExitInputFile);
    EXPECT_EQ(failure.cause, "input");
    EXPECT_EQ(failure.reason, "Pravel [common] input file 'a.docx' not found");
    EXPECT_EQ(failure.lines, "Pravel [common] input file 'a.docx' not found\n");
    EXPECT_FALSE(Failure().failed());
}

// The exception's message is what main() prints with its own newline: exactly one newline,
// whatever the failure's lines end with, and the lines before the last one kept whole.
TEST(FailureTest, EndingARunThrowsTheLinesWithoutTheirLastNewline) {
    const struct {
        std::string lines;
        std::string message;
    } cases[] = {
        {"Pravel [exec_cli] no office\n", "Pravel [exec_cli] no office"},
        {"Pravel [exec_cli] no office", "Pravel [exec_cli] no office"},
        {"Pravel [a] one\nPravel [a] two\n", "Pravel [a] one\nPravel [a] two"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Failure failure;
        failure.status = kExitNoOffice;
        failure.lines = c.lines;
        try {
            end_run(failure);
            ADD_FAILURE() << "end_run returned for " << c.lines;
        } catch (const PravelException& e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.exit_code, kExitNoOffice);
        }
    }
}

}  // namespace
}  // namespace pravel
