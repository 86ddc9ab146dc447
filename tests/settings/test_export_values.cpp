/*
 * Checks how the text of a paper size, a page range list and a colour is turned into a setting's
 * value. Accepted text comes back in normal form, or as a number for a colour, and refused text as
 * nullopt. Tables pair inputs with expected answers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/export_values.h"

namespace pravel {
namespace {

// Names and units match in any letter case and come back in one spelling. Sides from 10 to 3000 mm
// pass, so 9.9 and 3001 are refused.
TEST(ExportValues, PapersByNameAndBySize) {
    const struct {
        const char* value;
        std::optional<std::string> paper;
    } cases[] = {
        {"A4", "A4"},
        {"a3", "A3"},
        {"LETTER", "Letter"},
        {"legal", "Legal"},
        {"210x297mm", "210x297mm"},
        {"8.5x11IN", "8.5x11in"},
        {"297X210mm", "297x210mm"},
        {"10x3000mm", "10x3000mm"},  // the smallest and the largest side
        {"9.9x297mm", std::nullopt},
        {"210x3001mm", std::nullopt},
        {"B5", std::nullopt},
        {"210x297", std::nullopt},
        {"210x297cm", std::nullopt},
        {"210 x 297mm", std::nullopt},
        {"-210x297mm", std::nullopt},
        {"210.x297mm", std::nullopt},
        {"x297mm", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paper_value(c.value), c.paper) << c.value;
    }
}

// Spaces around numbers and separators are dropped, but "1 2" is refused, not joined into 12.
// Zero, leading zeros and a ten-digit number are refused too.
TEST(ExportValues, PageRangesInTheOfficesSyntax) {
    const struct {
        const char* value;
        std::optional<std::string> ranges;
    } cases[] = {
        {"1-3,5,7-", "1-3,5,7-"},
        {"1;3", "1;3"},
        {"-2", "-2"},
        {"4", "4"},
        {" 1 - 3 , 5 ", "1-3,5"},
        {"3-1", "3-1"},  // the office prints such a range backwards
        {"", std::nullopt},
        {"1,,3", std::nullopt},
        {"1,", std::nullopt},
        {"-", std::nullopt},
        {"0", std::nullopt},
        {"01-3", std::nullopt},
        {"1-2-3", std::nullopt},
        {"a-b", std::nullopt},
        {"1 2", std::nullopt},
        {"1234567890", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_ranges_value(c.value), c.ranges) << c.value;
    }
}

// Exactly six digits, without "#" or the three-digit short form.
TEST(ExportValues, ColoursAsSixHexDigits) {
    EXPECT_EQ(color_value("FF0000"), 0xFF0000);
    EXPECT_EQ(color_value("00ff7f"), 0x00FF7F);
    for (const char* refused : {"#FF0000", "F00", "FF00000", "GG0000", ""}) {
        EXPECT_EQ(color_value(refused), std::nullopt) << refused;
    }
}

}  // namespace
}  // namespace pravel
