/*
 * Checks when a finished PDF is judged against the level the settings ask for, and what the
 * judgement reports. verification_asked decides from the settings alone, while judge_level reads
 * the file and returns a status, a cause, the message lines and one verdict for each profile it
 * could check. One plain PDF that claims no level serves several settings, so the differences in
 * outcome come from the settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/level_verdict.h"
#include "support/test_support.h"
#include "verify/pdf_builder.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;

DocumentSettings at_level(bool pdf_variant, PdfLevel level) {
    DocumentSettings settings;
    settings.pdf_variant = pdf_variant;
    settings.pdf_level = level;
    return settings;
}

TEST(LevelVerdict, EveryArchiveOrAccessibleLevelIsJudgedUnlessVerifyIsOff) {
    // Either field is enough to ask for a judgement: pdf_variant without a level, or pdfua1
    // without pdf_variant. The last row has neither.
    const struct {
        bool pdf_variant;
        PdfLevel level;
        bool judged;
    } cases[] = {
        {true, PdfLevel::none, true},       {true, PdfLevel::pdfa2b, true},
        {true, PdfLevel::pdfa3b, true},     {false, PdfLevel::pdfua1, true},
        {true, PdfLevel::pdfa2b_ua1, true}, {false, PdfLevel::none, false},
    };
    for (const auto& c : cases) {
        DocumentSettings settings = at_level(c.pdf_variant, c.level);
        EXPECT_EQ(verification_asked(settings), c.judged) << static_cast<int>(c.level);
        // Turning verify on adds nothing to leaving it unset: a plain PDF is still not judged.
        // Only false changes the answer.
        settings.values[SettingId::verify] = true;
        EXPECT_EQ(verification_asked(settings), c.judged);
        settings.values[SettingId::verify] = false;
        EXPECT_FALSE(verification_asked(settings));
    }
}

// A PDF that claims no level fails each profile the level asks for, with one line naming the
// input, each profile and its rules; one that cannot be read fails naming why.
TEST(LevelVerdict, AFailingFileGivesOneLineWithEachProfileAndItsRules) {
    const ScratchDir scratch;
    const fs::path pdf = scratch / "plain.pdf";
    test::write_file(pdf, test::PdfBuilder().build());

    const LevelJudgement both =
        judge_level(at_level(true, PdfLevel::pdfa2b_ua1), "in/report.odt", pdf);
    EXPECT_EQ(both.status, 10);
    EXPECT_EQ(both.cause, "not-compliant");
    ASSERT_EQ(both.verdicts.size(), 2u);
    EXPECT_EQ(both.verdicts[0].profile, "PDF/A-2b");
    EXPECT_EQ(both.verdicts[1].profile, "PDF/UA-1");
    // The expected line is put together from the rules in the verdicts, so a change in which rules
    // fail does not break the test. What is fixed is the form: rules after their profile with a
    // space before each, and a semicolon between profiles.
    std::string rules = "PDF/A-2b";
    for (const std::string& rule : both.verdicts[0].failed) rules += " " + rule;
    rules += "; PDF/UA-1";
    for (const std::string& rule : both.verdicts[1].failed) rules += " " + rule;
    const std::string line = "Pravel [convert] 'in/report.odt' fails " + rules +
                             " (pravel-verify --explain tells what was found)\n";
    EXPECT_EQ(both.lines, line);
    EXPECT_EQ(both.reason, line);

    // PDF/A-1 is judged at the conformance the file claims, b when it claims none.
    const LevelJudgement first = judge_level(at_level(true, PdfLevel::none), "a.odt", pdf);
    ASSERT_EQ(first.verdicts.size(), 1u);
    EXPECT_EQ(first.verdicts[0].profile, "PDF/A-1b");
    EXPECT_FALSE(first.verdicts[0].compliant);

    // The same file passes here because no profile is asked for: there are no verdicts, so there
    // is nothing to fail.
    const LevelJudgement plain = judge_level(at_level(false, PdfLevel::none), "a.odt", pdf);
    EXPECT_FALSE(plain.failed());
    EXPECT_TRUE(plain.verdicts.empty());

    test::write_file(scratch / "broken.pdf", "%PDF-1.4 no objects\n%%EOF\n");
    const LevelJudgement broken =
        judge_level(at_level(true, PdfLevel::pdfa2b), "b.odt", scratch / "broken.pdf");
    EXPECT_EQ(broken.status, 10);
    EXPECT_EQ(broken.cause, "not-compliant");
    // rfind with position 0 tests for a prefix. The reason after the colon is left open, and no
    // verdict is given since no profile could be checked.
    EXPECT_EQ(broken.lines.rfind("Pravel [convert] 'b.odt' cannot be verified: ", 0), 0u)
        << broken.lines;
    EXPECT_TRUE(broken.verdicts.empty());
}

}  // namespace
}  // namespace pravel
