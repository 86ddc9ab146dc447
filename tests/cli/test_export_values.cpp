/*
 * Checks the parsers that turn text values for an export into typed settings. Each parser returns
 * an optional: a normalised string, a number or a property with its JSON value when the text is
 * accepted, and an empty optional when it is refused. The tests are mostly tables that pair
 * accepted spellings with near misses, so they fix both the normal form and the edge of each
 * accepted range. They share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/export_values.h"

namespace pravel {
namespace {

// Names and units match in any letter case but come back in one spelling, so "8.5x11IN" gives
// "8.5x11in". The order of the sides is kept: "297X210mm" stays landscape. Both limits are
// inclusive, which is why 9.9 and 3001 mm are the refused neighbours of 10 and 3000.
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

// Blanks around separators are dropped, yet "1 2" is refused, since joining its digits would
// silently select page 12. Ranges are passed on in the order given, neither sorted nor merged.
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

TEST(ExportValues, NumbersWithinTheirBounds) {
    EXPECT_EQ(jpeg_quality_value("1"), 1);
    EXPECT_EQ(jpeg_quality_value("100"), 100);
    for (const char* refused : {"0", "101", "", "50%", "+5", "5.0", "-1"}) {
        EXPECT_EQ(jpeg_quality_value(refused), std::nullopt) << refused;
    }
    // The resolution must be one of a fixed set: 100 lies between 75 and 150 and is still refused
    // below.
    for (int dpi : {75, 150, 300, 600, 1200}) {
        EXPECT_EQ(max_dpi_value(std::to_string(dpi)), dpi);
    }
    for (const char* refused : {"72", "100", "2400", "300dpi"}) {
        EXPECT_EQ(max_dpi_value(refused), std::nullopt) << refused;
    }
    EXPECT_EQ(fit_value("1"), 1);
    EXPECT_EQ(fit_value("0"), std::nullopt);
    EXPECT_EQ(bounded_value("-360", -360, 360), -360);
    EXPECT_EQ(bounded_value("-", -360, 360), std::nullopt);
    // This number is too big for a 32-bit int, so it must be refused rather than wrapped into the
    // bounds.
    EXPECT_EQ(bounded_value("99999999999", 0, 1), std::nullopt);
}

// Red takes the highest byte: "00ff7f" is 255 * 256 + 127 = 65407.
TEST(ExportValues, ColoursAsSixHexDigits) {
    EXPECT_EQ(color_value("FF0000"), 0xFF0000);
    EXPECT_EQ(color_value("00ff7f"), 0x00FF7F);
    for (const char* refused : {"#FF0000", "F00", "FF00000", "GG0000", ""}) {
        EXPECT_EQ(color_value(refused), std::nullopt) << refused;
    }
}

TEST(ExportValues, ViewerPreferencesByTheRoutesNames) {
    const struct {
        const char* assignment;
        const char* property;  // nullptr: refused
        Json value;
    } cases[] = {
        {"pageLayout=2", "PageLayout", 2},
        {"initialView=1", "InitialView", 1},
        {"initialPage=3", "InitialPage", 3},
        {"magnification=4", "Magnification", 4},
        {"zoom=150", "Zoom", 150},
        {"openBookmarkLevels=-1", "OpenBookmarkLevels", -1},
        {"hideViewerToolbar=true", "HideViewerToolbar", true},
        {"centerWindow=0", "CenterWindow", false},
        {"displayPDFDocumentTitle=False", "DisplayPDFDocumentTitle", false},
        {"useTransitionEffects=t", "UseTransitionEffects", true},
        {"pageLayout=4", nullptr, nullptr},
        {"initialPage=0", nullptr, nullptr},
        {"centerWindow=yes", nullptr, nullptr},
        {"PageLayout=2", nullptr, nullptr},  // the route's names, in its letter case
        {"pageLayout", nullptr, nullptr},
        {"pageLayout=", nullptr, nullptr},
        {"=2", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        const std::optional<ViewerSetting> setting = viewer_assignment(c.assignment);
        // ASSERT leaves the test on a mismatch, so the lines below never read an empty optional.
        ASSERT_EQ(setting.has_value(), c.property != nullptr);
        if (!setting) continue;
        EXPECT_EQ(setting->property, c.property);
        EXPECT_EQ(setting->value, c.value);
    }
}

}  // namespace
}  // namespace pravel
