#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/font_check.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

// DejaVu Sans is what scripts/setup always installs (the office's own dependency); no font is
// called "Pravel Nowhere".
TEST(ReplacedFontsTest, OnlyFamiliesFontconfigLacksAreReplaced) {
    struct Case {
        std::string named;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"DejaVu Sans", false},
        {"dejavu SANS", false},  // family names match in any letter case
        {"Pravel Nowhere", true},
        // The office's alternatives: installed when one of them is.
        {"Pravel Nowhere;DejaVu Sans", false},
        {"Pravel Nowhere; Pravel Elsewhere", true},
        {"sans-serif", false},
        {"Sans", false},
        {"monospace", false},
    };
    for (const Case& c : cases) {
        const std::vector<ReplacedFont> replaced = replaced_fonts({c.named});
        EXPECT_EQ(replaced.size(), c.replaced ? 1u : 0u) << c.named;
        if (c.replaced && !replaced.empty()) {
            // The first alternative is named, with the family fontconfig matches instead.
            EXPECT_EQ(replaced[0].named, "Pravel Nowhere");
            EXPECT_FALSE(replaced[0].replacement.empty());
            EXPECT_NE(replaced[0].replacement, "Pravel Nowhere");
        }
    }
    EXPECT_TRUE(replaced_fonts({"", " ; "}).empty());
}

TEST(ReplacedFontsTest, TheListBesideThePdfIsReadInOrderAndTheLineNamesEach) {
    test::ScratchDir dir;
    const fs::path pdf = dir / "payload.1.pdf";
    EXPECT_EQ(named_fonts_path(pdf), dir / "payload.1.fonts");
    EXPECT_TRUE(replaced_fonts_of(pdf).empty());  // no list: nothing known, nothing replaced
    test::write_file(named_fonts_path(pdf), "Pravel Nowhere B\nDejaVu Sans\n\nPravel Nowhere A\n");
    const std::vector<ReplacedFont> replaced = replaced_fonts_of(pdf);
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].named, "Pravel Nowhere B");
    EXPECT_EQ(replaced[1].named, "Pravel Nowhere A");

    EXPECT_EQ(replaced_fonts_line("report.docx", {{"Calibri", "Carlito"}, {"Cambria", "Caladea"}}),
              "Pravel [convert] 'report.docx': fonts not installed, replaced: Calibri -> Carlito, "
              "Cambria -> Caladea\n");
    EXPECT_EQ(replaced_fonts_line("a.odt", {{"X", ""}}),
              "Pravel [convert] 'a.odt': fonts not installed, replaced: X -> (none)\n");
}

}  // namespace
}  // namespace pravel
