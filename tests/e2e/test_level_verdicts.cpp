// The verdict every PDF/A and PDF/UA file gets before it is placed, on the files the real office
// writes: passed files carry it in the report, a failing file is refused naming its rules.

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace pravel::test {
namespace {

class LevelVerdictTest : public EndToEndTest {
  protected:
    RunOptions m_options = [this] {
        RunOptions options = scratch_options();
        options.timeout_seconds = 180;
        return options;
    }();

    // The report's one entry.
    pt::ptree entry(const std::string& report) {
        std::istringstream in(read_file(m_scratch / report));
        pt::ptree parsed;
        pt::read_json(in, parsed);
        return parsed;
    }

    // The verdict's profiles as "PDF/A-2b:true:" with the failed rules after the last colon.
    static std::vector<std::string> verdicts(const pt::ptree& report) {
        std::vector<std::string> told;
        const auto verdict = report.get_child_optional("verdict");
        if (!verdict) return told;
        for (const auto& [unused, profile] : *verdict) {
            std::string rules;
            for (const auto& [unnamed, rule] : profile.get_child("failed")) {
                rules += (rules.empty() ? "" : " ") + rule.data();
            }
            told.push_back(profile.get<std::string>("profile") + ":" +
                           profile.get<std::string>("compliant") + ":" + rules);
        }
        return told;
    }
};

TEST_F(LevelVerdictTest, APassingDocumentCarriesItsVerdictAtEveryLevel) {
    copy_fixture("titled-german.fodt");
    const struct {
        const char* level;
        std::vector<std::string> verdicts;
    } cases[] = {
        {"PDFA", {"PDF/A-1a:true:"}},
        {"PDFA2", {"PDF/A-2b:true:"}},
        {"PDFA3", {"PDF/A-3b:true:"}},
        {"PDFUA", {"PDF/UA-1:true:"}},
        {"PDFA2UA", {"PDF/A-2b:true:", "PDF/UA-1:true:"}},
        {"PDF", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string report = std::string(c.level) + ".jsonl";
        const RunResult r = pravel(
            {"titled-german.fodt", "-f", c.level, "-p", c.level, "--report", report}, m_options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(m_scratch / c.level / "titled-german.pdf"));
        EXPECT_EQ(verdicts(entry(report)), c.verdicts);
    }
}

// The office gives the document's pictures no alternate text, which PDF/UA-1 needs (7.3-1).
TEST_F(LevelVerdictTest, AFailingPdfIsRefusedKeptOnlyWhenAskedAndNotJudgedWithNoVerify) {
    const fs::path document = kCorpus / "docx-toc-images-tables-hdrftr-tracked.docx";
    const fs::path pdf = m_scratch / "out" / "docx-toc-images-tables-hdrftr-tracked.pdf";
    const std::string line = "Pravel [convert] '" + document.string() + "' fails PDF/UA-1 7.3-1";
    const struct {
        const char* option;  // besides -f PDFUA
        int status;
        bool placed;
        const char* outcome;
        const char* verdict;  // the report's, empty: none
    } cases[] = {
        {"--report", 10, false, "failed", "PDF/UA-1:false:7.3-1"},
        {"--keep-failed", 10, true, "failed", "PDF/UA-1:false:7.3-1"},
        {"--no-verify", 0, true, "converted", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        fs::remove_all(m_scratch / "out");
        std::vector<std::string> args = {document.string(), "-f",     "PDFUA", "-p", "out",
                                         "--report",        "r.jsonl"};
        if (std::string(c.option) != "--report") args.push_back(c.option);
        const RunResult r = pravel(args, m_options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(fs::exists(pdf), c.placed) << r.err;
        EXPECT_EQ(r.err.find(line) != std::string::npos, c.status != 0) << r.err;
        const pt::ptree report = entry("r.jsonl");
        EXPECT_EQ(report.get<std::string>("outcome"), c.outcome);
        const std::vector<std::string> expected =
            *c.verdict ? std::vector<std::string>{c.verdict} : std::vector<std::string>{};
        EXPECT_EQ(verdicts(report), expected);
        if (c.status != 0) {
            EXPECT_EQ(report.get<std::string>("cause"), "not-compliant");
        }
    }
}

// The office writes the sheet's pages with links but without the structure's tab order (7.18.3-1),
// and its links without Link elements (7.18.5-1): both mended. What cannot be mended stays: the
// cells' text drawn outside tagged content (7.1-3) refuses the file, which --keep-failed places.
TEST_F(LevelVerdictTest, TheOfficesMendableFaultsAreMendedAndTheRestNamed) {
    const fs::path document = kCorpus / "ods-formulas-formats-lo26.ods";
    const RunResult r = pravel(
        {document.string(), "-f", "PDFUA", "-p", "out", "--trace", "--keep-failed"}, m_options);
    EXPECT_EQ(r.status, 10) << r.err;
    EXPECT_NE(r.err.find("pages with annotations given the structure's tab order"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("untagged links given Link elements"), std::string::npos) << r.err;
    const fs::path pdf = m_scratch / "out" / "ods-formulas-formats-lo26.pdf";
    const RunResult verified =
        run({(kPravel.parent_path() / "pravel-verify").string(), pdf.string()});
    EXPECT_EQ(verified.status, 1) << verified.out << verified.err;
    EXPECT_NE(verified.out.find(": fail PDF/UA-1 7.1-3\n"), std::string::npos) << verified.out;
    // In the level's file form: no object streams, no cross-reference stream.
    const std::string bytes = read_file(pdf);
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(bytes.find("/XRef"), std::string::npos);
}

}  // namespace
}  // namespace pravel::test
