/*
 * Checks two text rules: when an authorization header matches a token, and how a string is written
 * as a JSON literal.
 */
#include <gtest/gtest.h>

#include "common/json_text.h"
#include "server/bearer_token.h"

namespace pravel {
namespace {

TEST(BearerToken, OnlyTheExactHeaderMatches) {
    EXPECT_TRUE(authorization_matches("Bearer s3cret", "s3cret"));
    for (const char* header : {"", "Bearer", "Bearer ", "Bearer s3cre", "Bearer s3cret ",
                               "bearer s3cret", "Basic s3cret", "Bearer s3crex"}) {
        EXPECT_FALSE(authorization_matches(header, "s3cret")) << header;
    }
}

TEST(JsonText, QuotesEscapesAndReplacesInvalidUtf8) {
    EXPECT_EQ(json_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json_quoted("line\nend\x01"), "\"line\\u000aend\\u0001\"");
    EXPECT_EQ(json_quoted("Übersicht"), "\"Übersicht\"");
    // 0xff can never begin a UTF-8 sequence and 0xc3 lacks its second byte, so each becomes one
    // replacement character.
    EXPECT_EQ(json_quoted("bad\xff\xc3"), "\"bad\\ufffd\\ufffd\"");
}

}  // namespace
}  // namespace pravel
