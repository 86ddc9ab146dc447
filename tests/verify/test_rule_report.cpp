/*
 * Checks how a rule report merges, orders and counts results, and how profiles are looked up and
 * described, without opening a PDF.
 */
#include <gtest/gtest.h>

#include "verify/rule_report.h"

namespace pravel {
namespace {

TEST(RuleReportTest, OrdersFailuresByClauseNumbersAndKeepsTheFirstPlaces) {
    RuleReport report(Profile::pdfa1b);
    report.checked("6.1.2-1");
    for (int i = 0; i < 7; ++i) {
        report.failed("6.1.10-1", "too many", "object " + std::to_string(i) + " 0");
    }
    // Reported last but expected first: clauses compare as numbers, so 9 precedes 10, where plain
    // text order would put "6.1.10" ahead.
    report.failed("6.1.9-2", "bad", "object 3 0");
    report.require(true, "6.2.1-1", "fine", "");
    const std::vector<RuleFailure> failures = report.failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].rule, "6.1.9-2");
    EXPECT_EQ(failures[1].clause, "6.1.10");
    EXPECT_EQ(failures[1].test, 1);
    EXPECT_EQ(failures[1].count, 7u);
    // All seven failures are counted, but only five places are kept.
    EXPECT_EQ(failures[1].where.size(), 5u);
    // Four distinct rules: a failed or required rule also counts as checked, and repeats count
    // once.
    EXPECT_EQ(report.checked_count(), 4u);
}

TEST(VerifyProfileTest, NamesInAnyCaseAndTitles) {
    EXPECT_EQ(profile_named("pdfa2u"), Profile::pdfa2u);
    EXPECT_EQ(profile_named("PDFUA1"), Profile::pdfua1);
    EXPECT_EQ(profile_named("PDFA4"), std::nullopt);
    EXPECT_EQ(profile_title(Profile::pdfa3b), "PDF/A-3b");
    EXPECT_EQ(profile_part(Profile::pdfa1a), 1);
    EXPECT_TRUE(needs_structure(Profile::pdfua1));
    EXPECT_FALSE(needs_unicode(Profile::pdfa2b));
}

}  // namespace
}  // namespace pravel
