// Every real-world document of the shared corpus, one by one: it converts into a PDF/A file that
// meets its level, or it fails cleanly with status 10, and nothing is left behind either way.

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

// Documents the office cannot open, with the reason printed before the last line.
const std::map<std::string, std::string> kExpectedFailures = {
    {"bad-encrypted-password-tika.docx", "is password-protected"},
    {"bad-encrypted-password-tika.xlsx", "is password-protected"},
    {"bad-encrypted.odt", "is password-protected"},
    {"bad-truncated.docx",
     "cannot be read as a document (damaged, or of a kind the office does not know)"},
};

// Files whose bytes cannot hold the format their names promise: refused with this reason as the
// last line, before any office starts (the office would read them as plain text).
const std::map<std::string, std::string> kRefusedBeforeOffice = {
    {"bad-empty.docx", "is not a valid Word document (empty)"},
    {"bad-empty-zip.xlsx", "is not a valid Excel workbook (an empty ZIP package)"},
    {"bad-not-a-zip.odt", "is not a valid OpenDocument text document (not a ZIP package)"},
};

// The one case of the table when the build found no corpus: it skips, naming the folder, so that
// the sweep shows in the results instead of vanishing from them.
constexpr const char* kNoCorpus = "";

// The documents of the configured corpus as the build found them, in name order (a table made
// when the tests are run would lose the cases ctest listed once the folder is out of sight).
std::vector<std::string> corpus_documents() {
    std::vector<std::string> names = {
#include "corpus_documents.inc"
    };
    if (names.empty()) names.push_back(kNoCorpus);
    return names;
}

class CorpusTest : public EndToEndTest, public testing::WithParamInterface<std::string> {};

TEST_P(CorpusTest, ConvertsOrFailsCleanly) {
    const std::string name = GetParam();
    if (name == kNoCorpus) GTEST_SKIP() << "no corpus at " << PRAVEL_CORPUS_DIR << " in the build";
    if (!fs::is_regular_file(kSharedCorpus / name)) {
        GTEST_SKIP() << "no '" << name << "' in the corpus at " << kSharedCorpus;
    }
    RunOptions options = scratch_options();
    options.timeout_seconds = 180;
    const RunResult r = pravel({(kSharedCorpus / name).string(), "-p", "out"}, options);

    const std::vector<std::string> pdfs = entries_starting_with(m_scratch / "out", "");
    const auto failure = kExpectedFailures.find(name);
    const auto refusal = kRefusedBeforeOffice.find(name);
    if (refusal != kRefusedBeforeOffice.end()) {
        EXPECT_EQ(r.status, 10) << r.err;
        EXPECT_TRUE(pdfs.empty());
        EXPECT_EQ(lines_of(r.err).back(),
                  "Pravel [convert] '" + (kSharedCorpus / name).string() + "' " + refusal->second);
        EXPECT_EQ(r.err.find("loConvert.py"), std::string::npos) << r.err;
    } else if (failure != kExpectedFailures.end()) {
        EXPECT_EQ(r.status, 10) << r.err;
        EXPECT_TRUE(pdfs.empty());
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_GE(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines.back().rfind("Pravel [convert] macro did not create temporary ", 0), 0u)
            << r.err;
        EXPECT_EQ(lines[lines.size() - 2],
                  "Pravel [convert] '" + (kSharedCorpus / name).string() + "' " + failure->second);
    } else {
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(pdfs, std::vector<std::string>{fs::path(name).stem().string() + ".pdf"});
        const fs::path pdf = m_scratch / "out" / pdfs[0];
        EXPECT_NE(pdf_info(pdf, "Pages"), "");
        EXPECT_EQ(pdfa_part(pdf), "1");
        EXPECT_EQ(level_shortfalls(pdf, Level::pdfa1), "") << pdf;
    }
    EXPECT_TRUE(entries_starting_with(m_tmp, "").empty());
}

INSTANTIATE_TEST_SUITE_P(Shared, CorpusTest, testing::ValuesIn(corpus_documents()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string id = info.param == kNoCorpus ? "absent" : info.param;
                             for (char& c : id) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return id;
                         });

}  // namespace
}  // namespace pravel::test
