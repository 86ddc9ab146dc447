/*
 * Checks the JSON writer in both layouts and both byte policies, then the reader. The writer's
 * cases compare whole strings, so member order, spacing and the final newline of the indented
 * layout are all fixed by them. The last test closes the loop by parsing what the writer produced
 * in each layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/json_text.h"

namespace pravel {
namespace {

TEST(JsonWriter, TheTwoLayoutsKeepTheMembersOrder) {
    Json value;
    // z goes in before a, so a writer that sorted its keys would fail both comparisons.
    value["z"] = "last letter";
    value["a"] = Json::array({1, true, nullptr});
    value["empty"] = Json::array();
    value["nested"]["n"] = -2;
    EXPECT_EQ(json_text(value, JsonLayout::compact),
              "{\"z\":\"last letter\",\"a\":[1,true,null],\"empty\":[],\"nested\":{\"n\":-2}}");
    EXPECT_EQ(json_text(value, JsonLayout::indented),
              "{\n"
              "    \"z\": \"last letter\",\n"
              "    \"a\": [\n"
              "        1,\n"
              "        true,\n"
              "        null\n"
              "    ],\n"
              "    \"empty\": [\n"
              "    ],\n"
              "    \"nested\": {\n"
              "        \"n\": -2\n"
              "    }\n"
              "}\n");
}

// The two byte policies differ only where a reader could not take the bytes as they are; neither
// throws, as nlohmann's own dump would on bytes that are no UTF-8.
TEST(JsonWriter, BytesThatAreNoUtf8AreReplacedOrKeptRecoverable) {
    // In the third case each stray byte gets its own escape: twice ufffd when readable, but udcff
    // and udcc3 when recoverable, which is 0xdc00 plus the byte (0xff, 0xc3).
    const struct {
        std::string text;
        std::string readable;
        std::string recoverable;
    } cases[] = {
        {"Grüße €", "\"Grüße €\"", "\"Grüße €\""},
        {"del\x7f", "\"del\\u007f\"", "\"del\x7f\""},
        {"bad\xff\xc3", "\"bad\\ufffd\\ufffd\"", "\"bad\\udcff\\udcc3\""},
        {"over\xc0\xaf", "\"over\\ufffd\\ufffd\"", "\"over\\udcc0\\udcaf\""},
        {"q\"b\\s\n", "\"q\\\"b\\\\s\\u000a\"", "\"q\\\"b\\\\s\\u000a\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quoted(c.text, JsonBytes::readable), c.readable) << c.text;
        EXPECT_EQ(json_quoted(c.text, JsonBytes::recoverable), c.recoverable) << c.text;
        // A string inside a document must come out just as json_quoted gives it alone, here
        // between the array's brackets.
        EXPECT_EQ(json_text(Json::array({c.text}), JsonLayout::compact, JsonBytes::recoverable),
                  "[" + c.recoverable + "]");
    }
}

TEST(JsonReader, ValuesAndWhatIsNoJson) {
    const std::optional<Json> value =
        json_parsed(" {\"b\": [1, \"\\u00dc\\ud83d\\ude00\"], \"a\": null}\n");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->begin().key(), "b");  // read in their order
    // The first escape becomes two UTF-8 bytes, and the surrogate pair after it joins into one
    // character of four bytes.
    EXPECT_EQ((*value)["b"][1], "\xc3\x9c\xf0\x9f\x98\x80");
    EXPECT_TRUE((*value)["a"].is_null());
    for (const char* text : {"", "{\"a\": 1", "{\"a\": 1} x", "<html>", "{'a': 1}"}) {
        EXPECT_FALSE(json_parsed(text).has_value()) << text;
    }
    // What the writer writes reads back as the same value.
    Json written;
    written["name"] = "tab\there \"quoted\"";
    written["list"] = Json::array({"x", 2});
    for (const JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
        EXPECT_EQ(json_parsed(json_text(written, layout)), written);
    }
}

}  // namespace
}  // namespace pravel
