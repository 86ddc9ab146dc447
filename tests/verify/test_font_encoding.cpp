#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "verify/font_encoding.h"

namespace pravel {
namespace {

struct GlyphNameCase {
    const char* name;
    bool standard;
};

class StandardGlyphNameTest : public testing::TestWithParam<GlyphNameCase> {};

TEST_P(StandardGlyphNameTest, IsOneAReaderMapsToUnicode) {
    EXPECT_EQ(standard_glyph_name(GetParam().name), GetParam().standard) << GetParam().name;
}

// The first and last names of the list, names of the Symbol font, the forms that give their
// Unicode value, suffixes and ligatures as a reader reads them; then names a producer makes up
// and malformed forms.
const GlyphNameCase kNames[] = {
    {"A", true},
    {"zukatakana", true},
    {"angle", true},
    {"integral", true},
    {"uni20AC", true},
    {"uni00410042", true},
    {"u1F600", true},
    {"a.sc", true},
    {"f_i", true},
    {"T_h.liga", true},
    {"gravee", false},
    {"sym00C", false},
    {"integraldisplay", false},
    {"g123", false},
    {"uni20ac", false},
    {"uni20A", false},
    {"u12", false},
    {"f__i", false},
    {"_", false},
    {".notdef", false},
    {".sc", false},
    {"", false},
};

INSTANTIATE_TEST_SUITE_P(Names, StandardGlyphNameTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<GlyphNameCase>& info) {
                             std::string name = info.param.standard ? "Listed_" : "NotListed_";
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace pravel
