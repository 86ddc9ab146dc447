// The output levels of -f, each checked on the file the real office wrote: what the file claims
// and what it holds must agree.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/pdf_check.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

class OutputLevelTest : public EndToEndTest {
  protected:
    // Converts `document` into out/ with `args`; the PDF's path, or empty after a failure.
    fs::path convert(const fs::path& document, const std::vector<std::string>& args,
                     RunResult* result = nullptr) {
        std::vector<std::string> argv{document.string(), "-p", "out"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options = scratch_options();
        options.timeout_seconds = 180;
        const RunResult r = pravel(argv, options);
        if (result != nullptr) *result = r;
        EXPECT_EQ(r.status, 0) << r.err;
        const fs::path pdf = m_scratch / "out" / (document.stem().string() + ".pdf");
        return r.status == 0 && fs::exists(pdf) ? pdf : fs::path();
    }
};

struct LevelCase {
    std::string format;  // the -f value
    Level level;
    std::string document;  // in the corpus
    // The rule the office's file breaks at this level and that cannot be mended, for which the
    // level is refused; empty: the file passes.
    std::string refused_rule;
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << "-f " << c.format << " " << c.document;
}

// A few documents of each kind (text, spreadsheet, presentation) under every level but the
// default, which the corpus sweep checks on every document.
std::vector<LevelCase> level_cases() {
    const struct {
        const char* format;
        Level level;
    } levels[] = {
        {"PDFA2", Level::pdfa2b},
        {"pdfa3", Level::pdfa3b},
        {"PDFUA", Level::pdfua1},
        {"PdfA2Ua", Level::pdfa2b_ua1},
    };
    const char* documents[] = {
        "docx-toc-images-tables-hdrftr-tracked.docx",
        "odt-msword2010-chinese-table-footer.odt",
        "xlsx-7sheets-portrait-landscape-hdrftr.xlsx",
        "ods-formulas-formats-lo26.ods",
        "pptx-capstone-slides.pptx",
        "odp-libreoffice-7.3.odp",
    };
    // What the office's files of them fail at PDF/UA-1, which no mend can give: their pictures
    // have no alternate text (7.3-1), which only the document's author can give; the cells of a
    // sheet and the shapes of a slide are drawn outside tagged content and artifacts (7.1-3).
    const std::map<std::string, std::string> refused_at_ua = {
        {"docx-toc-images-tables-hdrftr-tracked.docx", "7.3-1"},
        {"odt-msword2010-chinese-table-footer.odt", "7.3-1"},
        {"xlsx-7sheets-portrait-landscape-hdrftr.xlsx", "7.1-3 7.3-1"},
        {"ods-formulas-formats-lo26.ods", "7.1-3"},
        {"pptx-capstone-slides.pptx", "7.1-3 7.3-1"},
        {"odp-libreoffice-7.3.odp", "7.1-3"},
    };
    std::vector<LevelCase> cases;
    for (const auto& level : levels) {
        for (const char* document : documents) {
            const bool accessible =
                level.level == Level::pdfua1 || level.level == Level::pdfa2b_ua1;
            const auto refused = refused_at_ua.find(document);
            cases.push_back({level.format, level.level, document,
                             accessible && refused != refused_at_ua.end() ? refused->second : ""});
        }
    }
    return cases;
}

class CorpusLevelTest : public OutputLevelTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(CorpusLevelTest, FileMeetsItsLevel) {
    const LevelCase& c = GetParam();
    if (c.refused_rule.empty()) {
        const fs::path pdf = convert(kCorpus / c.document, {"-f", c.format});
        ASSERT_FALSE(pdf.empty());
        EXPECT_EQ(level_shortfalls(pdf, c.level), "") << pdf;
        return;
    }
    // Refused naming the rule; the file --keep-failed places is the office's, mended, and holds
    // what the level's structure needs all the same.
    RunOptions options = scratch_options();
    options.timeout_seconds = 180;
    const fs::path document = kCorpus / c.document;
    const RunResult r =
        pravel({document.string(), "-p", "out", "-f", c.format, "--keep-failed"}, options);
    EXPECT_EQ(r.status, 10) << r.err;
    EXPECT_NE(r.err.find("'" + document.string() + "' fails "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PDF/UA-1 " + c.refused_rule), std::string::npos) << r.err;
    const fs::path pdf = m_scratch / "out" / (document.stem().string() + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << r.err;
    EXPECT_EQ(level_shortfalls(pdf, c.level), "") << pdf;
}

INSTANTIATE_TEST_SUITE_P(Shared, CorpusLevelTest, testing::ValuesIn(level_cases()),
                         [](const testing::TestParamInfo<LevelCase>& info) {
                             std::string id = info.param.format + "_" + info.param.document;
                             for (char& c : id) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return id;
                         });

TEST_F(OutputLevelTest, TransparencyKeepsItsTextFromPdfA2On) {
    // PDF/A-1 knows no transparency: the office paints such a slide as one picture, and its
    // text is gone. PDF/A-2 keeps the slide as it is.
    const fs::path slide = copy_fixture("transparent-slide.fodp");
    const std::string text = "Slide text under glass";

    const fs::path converted = convert(slide, {});
    ASSERT_FALSE(converted.empty());
    const fs::path level1 = m_scratch / "level1.pdf";
    fs::rename(converted, level1);
    EXPECT_EQ(pdf_text(level1).find(text), std::string::npos);
    EXPECT_EQ(level_shortfalls(level1, Level::pdfa1), "");

    const fs::path level2 = convert(slide, {"-f", "PDFA2"});
    ASSERT_FALSE(level2.empty());
    EXPECT_NE(pdf_text(level2).find(text), std::string::npos);
    EXPECT_EQ(level_shortfalls(level2, Level::pdfa2b), "");
}

TEST_F(OutputLevelTest, AccessibleFileTakesTitleAndLanguageFromTheDocument) {
    struct Case {
        std::string fixture;
        std::string title;     // expected
        std::string language;  // expected; empty: any
    };
    const Case cases[] = {
        {"titled-german.fodt", "Quarterly Report", "de-DE"},
        // Without a title of its own the document's file name stands in.
        {"three-pages.fodt", "three-pages", ""},
    };
    for (const Case& c : cases) {
        const fs::path pdf = convert(copy_fixture(c.fixture), {"-f", "PDFUA", "-w"});
        ASSERT_FALSE(pdf.empty()) << c.fixture;
        EXPECT_EQ(level_shortfalls(pdf, Level::pdfua1), "") << c.fixture;
        const PdfFacts facts = read_pdf_facts(pdf);
        EXPECT_EQ(facts.xmp_title, c.title);
        EXPECT_EQ(pdf_info(pdf, "Title"), c.title);
        if (!c.language.empty()) {
            EXPECT_EQ(facts.language, c.language);
        }
    }

    // Other levels leave a missing title missing.
    const fs::path plain = convert(m_scratch / "three-pages.fodt", {"-f", "PDFA2", "-w"});
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(read_pdf_facts(plain).xmp_title, "");
}

TEST_F(OutputLevelTest, FileWithoutStructureTreeClaimsNoLevelThatNeedsOne) {
    // The office writes this spreadsheet without a structure tree, yet claims PDF/A-1
    // conformance A (or PDF/UA when asked) for it.
    const fs::path wide = kCorpus / "xlsx-wide-353cols.xlsx";

    RunResult r;
    const fs::path pdf = convert(wide, {"--trace"}, &r);
    ASSERT_FALSE(pdf.empty());
    const PdfFacts facts = read_pdf_facts(pdf);
    EXPECT_FALSE(facts.has_structure_tree);
    EXPECT_EQ(facts.pdfa_part, "1");
    EXPECT_EQ(facts.pdfa_conformance, "B");
    EXPECT_EQ(level_shortfalls(pdf, Level::pdfa1), "");
    EXPECT_EQ(lines_starting_with(r.err, "Pravel [convert] no structure tree in ").size(), 1u)
        << r.err;

    for (const std::string format : {"PDFUA", "PDFA2UA"}) {
        RunOptions options = scratch_options();
        options.timeout_seconds = 180;
        const RunResult ua = pravel({wide.string(), "-p", "ua", "-f", format}, options);
        EXPECT_EQ(ua.status, 10) << format;
        EXPECT_EQ(lines_of(ua.err).back(), "Pravel [convert] the office wrote '" + wide.string() +
                                               "' without a structure tree, which PDF/UA needs")
            << ua.err;
        EXPECT_TRUE(entries_starting_with(m_scratch / "ua", "").empty()) << format;
        EXPECT_TRUE(entries_starting_with(m_tmp, "").empty()) << format;
    }
}

TEST_F(OutputLevelTest, CheckFindsWhatAFileOfAnotherLevelLacks) {
    // The check must fail files that fall short; a plain PDF and a PDF/A-1 file serve.
    copy_fixture("three-pages.fodt");
    const fs::path plain = convert(m_scratch / "three-pages.fodt", {"-f", "PDF"});
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(shortfalls(read_pdf_facts(plain), Level::pdfa2b_ua1),
              (std::vector<std::string>{"pdfaid:part '', not '2'", "pdfaid:conformance '', not 'B'",
                                        "pdfuaid:part '', not '1'",
                                        "no output intent GTS_PDFA1 with an embedded ICC profile",
                                        "no dc:title", "the viewer shows no title"}));
    fs::rename(plain, m_scratch / "plain.pdf");

    const fs::path level1 = convert(m_scratch / "three-pages.fodt", {});
    ASSERT_FALSE(level1.empty());
    EXPECT_EQ(
        shortfalls(read_pdf_facts(level1), Level::pdfa3b),
        (std::vector<std::string>{"pdfaid:part '1', not '3'", "pdfaid:conformance 'A', not 'B'"}));
    EXPECT_EQ(shortfalls(read_pdf_facts(level1), Level::pdfa1), std::vector<std::string>{});
}

TEST_F(OutputLevelTest, StructuredPdfA1KeepsConformanceA) {
    const fs::path pdf = convert(copy_fixture("stale-toc.fodt"), {});
    ASSERT_FALSE(pdf.empty());
    const PdfFacts facts = read_pdf_facts(pdf);
    EXPECT_TRUE(facts.has_structure_tree);
    EXPECT_EQ(facts.pdfa_conformance, "A");
    EXPECT_EQ(level_shortfalls(pdf, Level::pdfa1), "");
}

}  // namespace
}  // namespace pravel::test
