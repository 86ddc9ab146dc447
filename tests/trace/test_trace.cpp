#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"
#include "trace/pravel_exception.h"
#include "trace/trace.h"

namespace pravel {
namespace {

TEST(PravelExceptionTest, CarriesMessageAndExitCode) {
    const PravelException e(std::string(kCommonTag) + "input file 'x' not found", 21);
    EXPECT_STREQ(e.what(), "Pravel [common] input file 'x' not found");
    EXPECT_EQ(e.message, "Pravel [common] input file 'x' not found");
    EXPECT_EQ(e.exit_code, 21);
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), e.message.c_str());
}

// Each trace line is its tag, its parts as a stream shows them (a path quoted, with its quotes
// and backslashes escaped) and one newline; without --trace nothing at all.
TEST(TraceLineTest, WritesItsPartsAsAStreamShowsThemOnlyWithTrace) {
    const struct {
        std::function<void()> write;
        std::string line;
    } cases[] = {
        {[] { trace_line(kCommonTag, "removed ", std::filesystem::path("/tmp/a b")); },
         "Pravel [common] removed \"/tmp/a b\"\n"},
        {[] { trace_line(kExecTag, "using a timeout of ", 120, " seconds"); },
         "Pravel [exec_cli] using a timeout of 120 seconds\n"},
        {[] { trace_line(kConvertTag, std::filesystem::path("we\"ird\\name")); },
         "Pravel [convert] \"we\\\"ird\\\\name\"\n"},
        {[] { trace_line(kMainTag); }, "Pravel [main] \n"},
    };
    for (const auto& c : cases) {
        {
            const test::CerrCapture quiet;
            c.write();
            EXPECT_EQ(quiet.text(), "") << c.line;
        }
        EXPECT_TRUE(test::passes_with_trace_in_child([&] {
            const test::CerrCapture traced;
            c.write();
            EXPECT_EQ(traced.text(), c.line);
        }));
    }
}

}  // namespace
}  // namespace pravel
