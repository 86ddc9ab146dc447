#include <gtest/gtest.h>

#include "pdf/level_rules.h"
#include "pdf/office_pdfs.h"

namespace pravel {
namespace {

struct RuleCase {
    const char* name;
    const char* level;  // the office's file whose claim is the level
    PlannedChanges changes;
    const char* refusal;  // a part of the line; empty: allowed
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class LevelRule : public testing::TestWithParam<RuleCase> {};

// The level is the claim of the office's own file for it; the line names the change and the
// level.
TEST_P(LevelRule, TheLevelsForbiddenCombinationsAreRefusedNamingBoth) {
    const RuleCase& c = GetParam();
    const std::string line =
        refusal_for_level(level_claim_of(test::office_pdf(c.level)), c.changes);
    if (*c.refusal == '\0') {
        EXPECT_EQ(line, "");
    } else {
        EXPECT_NE(line.find(c.refusal), std::string::npos) << line;
    }
}

PlannedChanges encrypted() { return {true, {}, false}; }
PlannedChanges embedding(bool claims_pdfa) { return {false, {{"x.pdf", claims_pdfa}}, false}; }
PlannedChanges invoice() { return {false, {}, true}; }
PlannedChanges split() { return {false, {}, false, true}; }

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelRule,
    testing::Values(
        RuleCase{"EncryptPdf", "PDF", encrypted(), ""},
        RuleCase{"EncryptPdfUa", "PDFUA", encrypted(), ""},
        RuleCase{"EncryptPdfA1", "PDFA", encrypted(), "encryption is not allowed under PDF/A-1a"},
        RuleCase{"EncryptPdfA2", "PDFA2", encrypted(), "under PDF/A-2b"},
        RuleCase{"EncryptPdfA3", "PDFA3", encrypted(), "under PDF/A-3b"},
        RuleCase{"EncryptPdfA2Ua", "PDFA2UA", encrypted(), "under PDF/A-2b and PDF/UA-1"},
        RuleCase{"EmbedPdfA1", "PDFA", embedding(true), "not allowed under PDF/A-1a (x.pdf)"},
        RuleCase{"EmbedOtherPdfA2", "PDFA2", embedding(false),
                 "only PDF/A-1 and PDF/A-2 files may be embedded, and x.pdf claims neither"},
        RuleCase{"EmbedPdfAInPdfA2", "PDFA2", embedding(true), ""},
        RuleCase{"EmbedOtherPdfA3", "PDFA3", embedding(false), ""},
        RuleCase{"EmbedPlainPdf", "PDF", embedding(false), ""},
        RuleCase{"FacturXPdfA3", "PDFA3", invoice(), ""},
        RuleCase{"FacturXPdfA2", "PDFA2", invoice(),
                 "Factur-X needs PDF/A-3b, and the output is "
                 "PDF/A-2b"},
        RuleCase{"FacturXPdf", "PDF", invoice(), "the output is PDF"},
        RuleCase{"SplitPdfA1", "PDFA", split(), ""},
        RuleCase{"SplitPdfUa", "PDFUA", split(), "splitting is not offered under PDF/UA-1"},
        RuleCase{"SplitPdfA2Ua", "PDFA2UA", split(), "under PDF/A-2b and PDF/UA-1"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// What PDF/A-2 accepts, it accepts by the file's own claim: the office's PDF/A-2b does, its
// plain PDF does not.
TEST(ClaimsPdfA, TheEmbeddedFilesOwnXmpDecides) {
    EXPECT_TRUE(level_claim_of(test::office_pdf("PDFA2")).pdfa_part.has_value());
    EXPECT_FALSE(level_claim_of(test::office_pdf("PDF")).pdfa_part.has_value());
    EXPECT_TRUE(level_claim_of(test::office_pdf("PDFUA")).pdfua);
}

}  // namespace
}  // namespace pravel
