#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace pravel
