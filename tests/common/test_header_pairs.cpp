/*
 * Checks that header_pairs turns a list of text pairs into one line of plain ASCII and that
 * parse_header_pairs reads the same pairs back, or gives no value for malformed text.
 */
#include <gtest/gtest.h>

#include "common/header_pairs.h"

namespace pravel {
namespace {

TEST(HeaderPairs, EveryNameSurvivesTheHeader) {
    const TextPairs pairs{{"Calibri", "Carlito"},
                          {"Times New Roman", "Liberation Serif"},
                          {"宋体", "Droid Sans Fallback"},
                          {"a=b, c%d", "x"}};
    const std::string value = header_pairs(pairs);
    EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789-._~=, "),
              std::string::npos)
        << value;
    EXPECT_EQ(parse_header_pairs(value), pairs);
    EXPECT_EQ(parse_header_pairs(""), TextPairs{});
    EXPECT_EQ(header_pairs({}), "");
}

TEST(HeaderPairs, AnythingElseIsNoValue) {
    // The last text fails on its percent sign, a character outside the alphabet that the test
    // above allows in a value.
    for (const char* value : {"Calibri", "=Carlito", "a=b,c=d", "a=b c", "a=~2", "a=~zz", "a=b, ", "a=%20"}) {
        EXPECT_FALSE(parse_header_pairs(value)) << value;
    }
}

}  // namespace
}  // namespace pravel
