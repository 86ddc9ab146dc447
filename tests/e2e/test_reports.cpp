// The run's report (--report) and the run that resumes from one (--resume), with the real office.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
// The JSON parser still includes Boost's old bind header; its placeholders are not used here.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"
#include "e2e/pdf_check.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace pravel::test {
namespace {

// Checks with the system's Python, independently of the program's own reading, that every line
// of the report is whole and a JSON object with exactly the documented members in their order
// (the verdict last, where one was made); prints the number of lines.
const char* const kStrictCheck = R"(
import json, sys
members = ["schema", "input", "input_path", "input_size", "input_sha256", "outcome", "status",
           "cause", "reason", "output", "output_path", "output_size", "output_sha256",
           "level_asked", "pdfaid_part", "pdfaid_conformance", "pdfuaid_part", "structure_tree",
           "level_checks", "pages", "fonts_embedded", "fonts_not_embedded", "replaced_fonts",
           "office_version", "seconds", "options"]
data = open(sys.argv[1], "rb").read().decode("utf-8")
lines = data.split("\n")
assert lines[-1] == "", "the last line is not whole"
for number, line in enumerate(lines[:-1], 1):
    entry = json.loads(line)
    assert isinstance(entry, dict), number
    # The verdict follows only when one was made: a PDF/A or PDF/UA level, verified; always on
    # a PDF converted so.
    judged = entry["level_asked"] != "PDF" and entry["options"].get("verify", True)
    extra = ["verdict"] if "verdict" in entry else []
    assert judged or not extra, number
    assert not judged or entry["outcome"] != "converted" or extra, number
    assert list(entry) == members + extra, (number, list(entry))
    assert entry["schema"] == 1 and isinstance(entry["status"], int), number
    assert isinstance(entry["seconds"], float) and entry["seconds"] >= 0, number
print(len(lines) - 1)
)";

class ReportTest : public EndToEndTest {
  protected:
    RunOptions m_options = scratch_options();

    // The report's entries, after the strict check.
    std::vector<pt::ptree> entries(const std::string& report) {
        const RunResult check =
            run({"/usr/bin/python3", "-c", kStrictCheck, (m_scratch / report).string()});
        EXPECT_EQ(check.status, 0) << check.err << read_file(m_scratch / report);
        std::vector<pt::ptree> found;
        for (const std::string& line : lines_of(read_file(m_scratch / report))) {
            std::istringstream in(line);
            pt::ptree entry;
            pt::read_json(in, entry);
            found.push_back(entry);
        }
        return found;
    }

    static std::string sha256_of(const fs::path& file) {
        const RunResult sum = run({"sha256sum", file.string()});
        return sum.out.substr(0, sum.out.find(' '));
    }

    // The embedded fonts pdffonts names, without the subset prefix.
    static std::set<std::string> embedded_fonts(const fs::path& pdf) {
        const std::vector<std::string> lines = lines_of(run({"pdffonts", pdf.string()}).out);
        std::set<std::string> names;
        for (std::size_t k = 2; k < lines.size(); ++k) {
            std::istringstream words(lines[k]);
            std::string name;
            words >> name;
            if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
            if (lines[k].find(" yes ") != std::string::npos) names.insert(name);
        }
        return names;
    }

    static std::vector<std::string> strings(const pt::ptree& list) {
        std::vector<std::string> values;
        for (const auto& item : list) values.push_back(item.second.data());
        return values;
    }

    static std::vector<std::string> with(std::vector<std::string> args,
                                         const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

// Every document has its line in command-line order, with and without --jobs; what a line says
// of a converted document agrees with what other tools read from the files.
TEST_F(ReportTest, EveryDocumentInOrderWithTheFactsOfItsPdf) {
    const fs::path word = kCorpus / "docx-tracked-changes.docx";
    copy_fixture("three-pages.fodt");
    copy_fixture("password-pravel.doc");
    fs::create_directories(m_scratch / "folder");
    const std::vector<std::string> documents{word.string(), "three-pages.fodt",
                                             "password-pravel.doc", "missing.odt", "folder"};
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        const std::string out = mode.empty() ? "one" : "jobs";
        const RunResult r = pravel(
            with(documents, with(mode, {"--keep-going", "-p", out, "--report", out + ".jsonl"})),
            m_options);
        ASSERT_EQ(r.status, 10) << r.err;
        const std::vector<pt::ptree> lines = entries(out + ".jsonl");
        ASSERT_EQ(lines.size(), documents.size()) << out;
        const struct {
            const char* outcome;
            const char* status;
            const char* cause;
            const char* reason;
        } expected[] = {
            {"converted", "0", "null", "null"},
            {"converted", "0", "null", "null"},
            {"failed", "10", "password", "'password-pravel.doc' is password-protected"},
            {"failed", "21", "input", "input file 'missing.odt' not found"},
            {"failed", "10", "refused", "'folder' is a directory"},
        };
        for (std::size_t k = 0; k < documents.size(); ++k) {
            const pt::ptree& entry = lines[k];
            const std::string where = out + " " + documents[k];
            EXPECT_EQ(entry.get<std::string>("input"), documents[k]) << where;
            EXPECT_EQ(entry.get<std::string>("input_path"),
                      fs::absolute(m_scratch / documents[k]).lexically_normal().string())
                << where;
            EXPECT_EQ(entry.get<std::string>("outcome"), expected[k].outcome) << where;
            EXPECT_EQ(entry.get<std::string>("status"), expected[k].status) << where;
            EXPECT_EQ(entry.get<std::string>("cause"), expected[k].cause) << where;
            EXPECT_EQ(entry.get<std::string>("reason"), expected[k].reason) << where;
            EXPECT_EQ(entry.get<std::string>("level_asked"), "PDFA") << where;
            EXPECT_EQ(entry.get<std::string>("options.output_folder"), (m_scratch / out).string());
            if (k >= 3) continue;  // missing, a folder: no size, no sum
            EXPECT_EQ(entry.get<std::string>("input_sha256"), sha256_of(m_scratch / documents[k]))
                << where;
            if (std::string(expected[k].outcome) != "converted") {
                EXPECT_EQ(entry.get<std::string>("output_path"), "null") << where;
                EXPECT_EQ(entry.get<std::string>("pages"), "null") << where;
                continue;
            }
            const fs::path pdf = m_scratch / entry.get<std::string>("output");
            EXPECT_NE(r.err.find(documents[k] + " -> " + entry.get<std::string>("output")),
                      std::string::npos)
                << where << r.err;
            EXPECT_EQ(entry.get<std::string>("output_path"), pdf.lexically_normal().string());
            EXPECT_EQ(entry.get<std::string>("output_size"), std::to_string(fs::file_size(pdf)));
            EXPECT_EQ(entry.get<std::string>("output_sha256"), sha256_of(pdf)) << where;
            EXPECT_EQ(entry.get<std::string>("pages"), pdf_info(pdf, "Pages")) << where;
            const PdfFacts facts = read_pdf_facts(pdf);
            EXPECT_EQ(entry.get<std::string>("pdfaid_part"), facts.pdfa_part) << where;
            EXPECT_EQ(entry.get<std::string>("pdfaid_conformance"), facts.pdfa_conformance);
            EXPECT_EQ(entry.get<std::string>("pdfuaid_part"), "null") << where;
            EXPECT_EQ(entry.get<std::string>("structure_tree"),
                      facts.has_structure_tree ? "true" : "false")
                << where;
            EXPECT_EQ(strings(entry.get_child("level_checks")),
                      std::vector<std::string>{"pdfa1-conformance"});
            const std::vector<std::string> fonts = strings(entry.get_child("fonts_embedded"));
            EXPECT_EQ(std::set<std::string>(fonts.begin(), fonts.end()), embedded_fonts(pdf))
                << where;
            EXPECT_FALSE(fonts.empty()) << where;
            EXPECT_TRUE(entry.get_child("fonts_not_embedded").empty()) << where;
            // The office writes its name and version without the micro version.
            const std::string producer = pdf_info(pdf, "Producer");
            ASSERT_FALSE(producer.empty());
            EXPECT_EQ(entry.get<std::string>("office_version").rfind(producer + ".", 0), 0u)
                << entry.get<std::string>("office_version") << " / " << producer;
        }
    }
}

// Over the whole corpus, with several offices: each line agrees with what pdfinfo and pdffonts
// read from its PDF, and each failure carries its cause.
TEST_F(ReportTest, CorpusLinesAgreeWithTheirFiles) {
    if (!fs::exists(kSharedCorpus)) GTEST_SKIP() << "corpus not found at " << kSharedCorpus;
    const std::map<std::string, std::string> failing = {
        {"bad-encrypted-password-tika.docx", "password"},
        {"bad-encrypted-password-tika.xlsx", "password"},
        {"bad-encrypted.odt", "password"},
        {"bad-truncated.docx", "unreadable"},
        {"bad-empty.docx", "refused"},
        {"bad-empty-zip.xlsx", "refused"},
        {"bad-not-a-zip.odt", "refused"},
    };
    std::vector<std::string> documents;
    for (const auto& entry : fs::directory_iterator(kSharedCorpus)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "SOURCES.md" && name[0] != '.') {
            documents.push_back(entry.path().string());
        }
    }
    std::sort(documents.begin(), documents.end());
    RunOptions options = m_options;
    options.timeout_seconds = 900;
    const RunResult r = pravel(
        with(documents, {"--jobs", "4", "--keep-going", "-p", "out", "--report", "corpus.jsonl"}),
        options);
    EXPECT_EQ(r.status, 10) << r.err;
    const std::vector<pt::ptree> lines = entries("corpus.jsonl");
    ASSERT_EQ(lines.size(), documents.size());
    for (std::size_t k = 0; k < documents.size(); ++k) {
        const pt::ptree& entry = lines[k];
        const std::string name = fs::path(documents[k]).filename().string();
        EXPECT_EQ(entry.get<std::string>("input"), documents[k]);
        EXPECT_EQ(entry.get<std::string>("input_sha256"), sha256_of(documents[k])) << name;
        const auto failure = failing.find(name);
        if (failure != failing.end()) {
            EXPECT_EQ(entry.get<std::string>("outcome"), "failed") << name;
            EXPECT_EQ(entry.get<std::string>("status"), "10") << name;
            EXPECT_EQ(entry.get<std::string>("cause"), failure->second) << name;
            EXPECT_NE(r.err.find(entry.get<std::string>("reason")), std::string::npos) << name;
            continue;
        }
        ASSERT_EQ(entry.get<std::string>("outcome"), "converted") << name << r.err;
        const fs::path pdf = m_scratch / entry.get<std::string>("output");
        EXPECT_EQ(entry.get<std::string>("output_sha256"), sha256_of(pdf)) << name;
        EXPECT_EQ(entry.get<std::string>("pages"), pdf_info(pdf, "Pages")) << name;
        EXPECT_EQ(entry.get<std::string>("pdfaid_part"), read_pdf_facts(pdf).pdfa_part) << name;
        const std::vector<std::string> fonts = strings(entry.get_child("fonts_embedded"));
        EXPECT_EQ(std::set<std::string>(fonts.begin(), fonts.end()), embedded_fonts(pdf)) << name;
        EXPECT_TRUE(entry.get_child("fonts_not_embedded").empty()) << name;
    }
}

// The declaration the line records follows the level asked, as the files declare it.
TEST_F(ReportTest, DeclaredLevelFollowsTheLevelAsked) {
    copy_fixture("titled-german.fodt");
    const struct {
        const char* level;
        const char* pdfa_part;
        const char* pdfua_part;
        std::vector<std::string> checks;
    } cases[] = {
        {"PDFA2", "2", "null", {}},
        {"PDFUA", "null", "1", {"structure-tree"}},
        {"PDFA2UA", "2", "1", {"structure-tree"}},
        {"PDF", "null", "null", {}},
    };
    for (const auto& c : cases) {
        const std::string report = std::string(c.level) + ".jsonl";
        const RunResult r = pravel(
            {"titled-german.fodt", "-f", c.level, "-p", c.level, "--report", report}, m_options);
        ASSERT_EQ(r.status, 0) << c.level << r.err;
        const std::vector<pt::ptree> lines = entries(report);
        ASSERT_EQ(lines.size(), 1u);
        const pt::ptree& entry = lines[0];
        EXPECT_EQ(entry.get<std::string>("level_asked"), c.level);
        EXPECT_EQ(entry.get<std::string>("pdfaid_part"), c.pdfa_part) << c.level;
        EXPECT_EQ(entry.get<std::string>("pdfuaid_part"), c.pdfua_part) << c.level;
        EXPECT_EQ(strings(entry.get_child("level_checks")), c.checks) << c.level;
        EXPECT_EQ(entry.get<std::string>("options.level"), c.level);
        const PdfFacts facts = read_pdf_facts(m_scratch / entry.get<std::string>("output"));
        EXPECT_EQ(entry.get<std::string>("pdfaid_part"),
                  facts.pdfa_part.empty() ? "null" : facts.pdfa_part)
            << c.level;
        EXPECT_EQ(entry.get<std::string>("pdfuaid_part"),
                  facts.pdfua_part.empty() ? "null" : facts.pdfua_part)
            << c.level;
    }
}

// Without --keep-going the report ends with the document whose failure ended the run.
TEST_F(ReportTest, WithoutKeepGoingTheLastLineIsTheFailureThatEndedTheRun) {
    copy_fixture("three-pages.fodt", "a.fodt");
    copy_fixture("three-pages.fodt", "c.fodt");
    copy_fixture("password-pravel.doc", "b.doc");
    const struct {
        const char* failing;
        int status;
        const char* cause;
    } failures[] = {{"missing.odt", 21, "input"}, {"b.doc", 10, "password"}};
    for (const auto& f : failures) {
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
            const std::string where = std::string(f.failing) + (mode.empty() ? "" : " --jobs");
            const RunResult r = pravel(
                with({"a.fodt", f.failing, "c.fodt", "-p", "out", "--report", "r.jsonl"}, mode),
                m_options);
            EXPECT_EQ(r.status, f.status) << where << r.err;
            const std::vector<pt::ptree> lines = entries("r.jsonl");
            ASSERT_EQ(lines.size(), 2u) << where << read_file(m_scratch / "r.jsonl");
            EXPECT_EQ(lines[0].get<std::string>("outcome"), "converted") << where;
            EXPECT_EQ(lines[1].get<std::string>("input"), f.failing) << where;
            EXPECT_EQ(lines[1].get<std::string>("status"), std::to_string(f.status)) << where;
            EXPECT_EQ(lines[1].get<std::string>("cause"), f.cause) << where;
        }
    }
}

// A run ended by a signal after its first document leaves that document's line whole; resuming
// from it converts only what it had not finished.
TEST_F(ReportTest, InterruptedRunKeepsWholeLinesAndIsResumedWhereItStopped) {
    copy_fixture("three-pages.fodt", "a.fodt");
    copy_fixture("three-pages.fodt", "c.fodt");
    // A document that keeps the office busy for a while.
    std::string rows = "a,b,c\n";
    for (int i = 0; i < 20000; ++i) rows += std::to_string(i) + ",row,x\n";
    write_file(m_scratch / "big.csv", rows);
    const std::vector<std::string> documents{"a.fodt", "big.csv", "c.fodt"};
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        const std::string out = mode.empty() ? "one" : "jobs";
        const std::vector<std::string> args = with(documents, with(mode, {"-p", out}));
        Started started(with({kPravel.string()}, with(args, {"--report", out + "1.jsonl"})),
                        m_options);
        // The line on standard error comes after the report's line.
        ASSERT_TRUE(started.wait_for_error_text("a.fodt -> " + out + "/a.pdf"))
            << started.error_text();
        // As a terminal's Ctrl-C does, to the whole process group: the office too gets it.
        ASSERT_EQ(kill(-started.pid(), SIGTERM), 0);
        const RunResult interrupted = started.finish();
        // The office needs a moment to go down after the signal.
        (void)no_process_left_with_argument_containing(m_scratch.path().string(),
                                                       std::chrono::seconds(30));
        // Ended by the signal, unless the run was done before it came.
        ASSERT_TRUE(interrupted.status == 128 + SIGTERM || interrupted.status == 0)
            << interrupted.status << interrupted.err;
        // Only documents that ended on their own have lines: none for the one the signal cut.
        const std::vector<pt::ptree> first = entries(out + "1.jsonl");
        ASSERT_GE(first.size(), 1u);
        if (interrupted.status != 0) {
            EXPECT_LT(first.size(), documents.size());
        }
        for (std::size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(first[k].get<std::string>("input"), documents[k]) << out;
            EXPECT_EQ(first[k].get<std::string>("outcome"), "converted") << out;
        }

        const RunResult resumed = pravel(
            with(args, {"--resume", out + "1.jsonl", "--report", out + "2.jsonl"}), m_options);
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        const std::vector<std::string> before = lines_of(read_file(m_scratch / (out + "1.jsonl")));
        const std::vector<std::string> after = lines_of(read_file(m_scratch / (out + "2.jsonl")));
        ASSERT_EQ(entries(out + "2.jsonl").size(), documents.size());
        for (std::size_t k = 0; k < documents.size(); ++k) {
            const bool done = k < before.size();
            if (done) {
                EXPECT_EQ(after[k], before[k]) << documents[k];
            }
            const std::string unchanged =
                "unchanged since the last run: " + documents[k] + " -> " + out + "/";
            EXPECT_EQ(resumed.err.find(unchanged) != std::string::npos, done) << resumed.err;
        }
        EXPECT_FALSE(fs::exists(m_scratch / out / "a_0001.pdf"));
    }
}

// What has changed since the earlier run converts again: the document, its PDF, or the settings;
// the rest is told unchanged, its entry repeated as it was.
TEST_F(ReportTest, ResumeConvertsOnlyWhatChanged) {
    const std::vector<std::string> documents{"a.fodt", "b.fodt", "c.fods", "d.fodt"};
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2", "--keep-going"}}) {
        const std::string out = mode.empty() ? "one" : "jobs";
        copy_fixture("three-pages.fodt", "a.fodt");
        copy_fixture("three-pages.fodt", "b.fodt");
        copy_fixture("four-sheets.fods", "c.fods");
        copy_fixture("stale-toc.fodt", "d.fodt");
        const std::vector<std::string> args = with(documents, with(mode, {"-p", out}));
        ASSERT_EQ(pravel(with(args, {"--report", out + "1.jsonl"}), m_options).status, 0);
        const fs::path a_pdf = m_scratch / out / "a.pdf";
        struct stat kept {};
        ASSERT_EQ(stat(a_pdf.c_str(), &kept), 0);

        copy_fixture("stale-toc.fodt", "b.fodt");                       // another document
        write_file(m_scratch / out / "c.pdf", "not the PDF any more");  // another PDF
        fs::remove(m_scratch / out / "d.pdf");                          // no PDF
        const RunResult r = pravel(
            with(args, {"--resume", out + "1.jsonl", "--report", out + "2.jsonl"}), m_options);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string place = mode.empty() ? "" : "1/4 ";
        // a.fodt is told once, as unchanged.
        std::size_t told = 0;
        for (const std::string& line : lines_starting_with(r.err, "Pravel [convert] ")) {
            told += line.find("a.fodt") != std::string::npos;
        }
        EXPECT_EQ(told, 1u) << r.err;
        EXPECT_NE(r.err.find("Pravel [convert] " + place +
                             "unchanged since the last run: a.fodt -> " + out + "/a.pdf\n"),
                  std::string::npos)
            << r.err;
        for (const std::string& converted :
             {"b.fodt -> " + out + "/b_0001.pdf", "c.fods -> " + out + "/c_0001.pdf",
              "d.fodt -> " + out + "/d.pdf"}) {
            EXPECT_NE(r.err.find(converted), std::string::npos) << converted << r.err;
        }
        struct stat now {};
        ASSERT_EQ(stat(a_pdf.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, kept.st_ino);
        EXPECT_EQ(now.st_mtime, kept.st_mtime);
        const std::vector<std::string> before = lines_of(read_file(m_scratch / (out + "1.jsonl")));
        const std::vector<std::string> after = lines_of(read_file(m_scratch / (out + "2.jsonl")));
        ASSERT_EQ(after.size(), 4u);
        EXPECT_EQ(after[0], before[0]);
        for (std::size_t k = 1; k < 4; ++k) EXPECT_NE(after[k], before[k]) << documents[k];
        EXPECT_EQ(entries(out + "2.jsonl")[1].get<std::string>("output"), out + "/b_0001.pdf");

        // Nothing left to convert: no office starts.
        const RunResult again =
            pravel(with(args, {"--resume", out + "2.jsonl", "--trace"}), m_options);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(lines_starting_with(again.err, "Pravel [exec_cli]").empty()) << again.err;
        EXPECT_EQ(again.err.find("loConvert.py"), std::string::npos) << again.err;
        std::size_t unchanged = 0;
        for (const std::string& line : lines_starting_with(again.err, "Pravel [convert] ")) {
            unchanged += line.find("unchanged since the last run: ") != std::string::npos;
        }
        EXPECT_EQ(unchanged, 4u) << again.err;

        // Other settings: everything converts again.
        const RunResult other = pravel(
            with(args, {"-f", "PDFA2", "--resume", out + "2.jsonl", "--report", out + "3.jsonl"}),
            m_options);
        ASSERT_EQ(other.status, 0) << other.err;
        EXPECT_EQ(other.err.find("unchanged since"), std::string::npos) << other.err;
        EXPECT_EQ(entries(out + "3.jsonl").size(), 4u);
    }
}

// The PDF of an unchanged document is this run's own: a document converted again never
// replaces it, not even with -w and one output name for all (without it, b.fodt would replace
// same.pdf, which a.fodt's repeated entry names). Neither does a PDF replace the report.
TEST_F(ReportTest, NoPdfIsWrittenOntoAKeptPdfOrOntoTheReport) {
    copy_fixture("three-pages.fodt", "a.fodt");
    copy_fixture("three-pages.fodt", "b.fodt");
    const std::vector<std::string> args{"a.fodt", "b.fodt", "-d", "same", "-w", "-p", "out"};
    ASSERT_EQ(pravel(with(args, {"--report", "r1.jsonl"}), m_options).status, 0);
    const std::string kept = sha256_of(m_scratch / "out" / "same.pdf");
    copy_fixture("stale-toc.fodt", "b.fodt");
    const RunResult r = pravel(with(args, {"--resume", "r1.jsonl"}), m_options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("unchanged since the last run: a.fodt -> out/same.pdf"), std::string::npos)
        << r.err;
    // As -w does for a name the run has written: the next free numbered name.
    EXPECT_NE(r.err.find("b.fodt -> out/same_0002.pdf"), std::string::npos) << r.err;
    EXPECT_EQ(sha256_of(m_scratch / "out" / "same.pdf"), kept);

    // Nor onto the report itself, named as the PDF would be.
    const RunResult onto =
        pravel({"a.fodt", "-p", "out", "-w", "--report", "out/a.pdf"}, m_options);
    ASSERT_EQ(onto.status, 0) << onto.err;
    EXPECT_NE(onto.err.find("a.fodt -> out/a_0001.pdf"), std::string::npos) << onto.err;
    EXPECT_EQ(entries("out/a.pdf").size(), 1u);
}

// No office to be found ends the run at once, also with --keep-going: the unchanged document
// after it is not told, and its own line says why.
TEST_F(ReportTest, NoOfficeEndsTheRunAndItsReport) {
    copy_fixture("three-pages.fodt", "a.fodt");
    copy_fixture("three-pages.fodt", "b.fodt");
    const std::vector<std::string> args{"a.fodt", "b.fodt", "--keep-going", "-p", "out"};
    ASSERT_EQ(pravel(with(args, {"--report", "r1.jsonl"}), m_options).status, 0);
    copy_fixture("stale-toc.fodt", "a.fodt");
    m_options.env["PATH"] = "/nonexistent";
    const RunResult r =
        pravel(with(args, {"--resume", "r1.jsonl", "--report", "r2.jsonl"}), m_options);
    EXPECT_EQ(r.status, 35) << r.err;
    EXPECT_EQ(r.err.find("unchanged since"), std::string::npos) << r.err;
    EXPECT_EQ(lines_starting_with(r.err, "Pravel [exec_cli] executable 'soffice' not found").size(),
              1u)
        << r.err;
    const std::vector<pt::ptree> lines = entries("r2.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].get<std::string>("input"), "a.fodt");
    EXPECT_EQ(lines[0].get<std::string>("status"), "35");
    EXPECT_EQ(lines[0].get<std::string>("cause"), "no-office");
    EXPECT_EQ(lines[0].get<std::string>("office_version"), "null");
}

// An office that is found but cannot be started ends the run; the document it was to convert
// has its line, with and without --jobs, as the failure that ended the run.
TEST_F(ReportTest, AnOfficeThatCannotStartEndsTheRunAndItsReport) {
    copy_fixture("three-pages.fodt", "a.fodt");
    copy_fixture("three-pages.fodt", "b.fodt");
    // Found on PATH (an executable file), but execve fails on its interpreter.
    write_file(m_scratch / "bin" / "soffice", "#!/nonexistent/interpreter\n");
    fs::permissions(m_scratch / "bin" / "soffice", fs::perms::owner_all);
    m_options.env["PATH"] = (m_scratch / "bin").string() + ":/usr/bin:/bin";
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "2"}}) {
        const RunResult r =
            pravel(with({"a.fodt", "b.fodt", "--report", "r.jsonl"}, jobs), m_options);
        EXPECT_EQ(r.status, 30) << r.err;
        EXPECT_EQ(lines_of(r.err).back(), "execve failed: No such file or directory") << r.err;
        const std::vector<pt::ptree> lines = entries("r.jsonl");
        ASSERT_EQ(lines.size(), 1u) << read_file(m_scratch / "r.jsonl");
        EXPECT_EQ(lines[0].get<std::string>("input"), "a.fodt");
        EXPECT_EQ(lines[0].get<std::string>("outcome"), "failed");
        EXPECT_EQ(lines[0].get<std::string>("status"), "30");
        EXPECT_EQ(lines[0].get<std::string>("cause"), "no-office");
        // The line that says why carries no tag, so the report has no reason to name.
        EXPECT_EQ(lines[0].get<std::string>("reason"), "null");
    }
}

// Report files that cannot serve end the run with 10 and one line before anything is converted.
TEST_F(ReportTest, ReportFilesThatCannotServeStopTheRunBeforeAnyDocument) {
    copy_fixture("three-pages.fodt", "a.fodt");
    const std::string a_before = read_file(m_scratch / "a.fodt");
    write_file(m_scratch / "damaged.jsonl", "{\"schema\":1,\"input\":\"a.fo");
    write_file(m_scratch / "foreign.jsonl", "{\"name\": \"a.fodt\", \"ok\": true}\n");
    write_file(m_scratch / "r.jsonl", "");
    // Neither is a file to write or read whole: a FIFO would hold the run until another process
    // opened it.
    ASSERT_EQ(::mkfifo((m_scratch / "fifo").c_str(), 0600), 0);
    fs::create_directories(m_scratch / "folder");
    const struct {
        std::vector<std::string> options;
        const char* line;
    } cases[] = {
        {{"--report", "nodir/r.jsonl"},
         "Pravel [convert] cannot write the report 'nodir/r.jsonl': No such file or directory"},
        {{"--report", "./a.fodt"},
         "Pravel [convert] the report './a.fodt' is one of the documents; give it another name"},
        {{"--resume", "missing.jsonl", "--report", "new.jsonl"},
         "Pravel [convert] the report 'missing.jsonl' given to --resume cannot be read: No such "
         "file or directory"},
        {{"--resume", "damaged.jsonl", "--report", "new.jsonl"},
         "Pravel [convert] line 1 of 'damaged.jsonl' (--resume) is not JSON: the file is damaged "
         "or no report; nothing converted"},
        {{"--resume", "foreign.jsonl", "--report", "new.jsonl"},
         "Pravel [convert] line 1 of 'foreign.jsonl' (--resume) is no entry of a Pravel report of "
         "schema 1; nothing converted"},
        {{"--report", "fifo"}, "Pravel [convert] the report 'fifo' is not a regular file"},
        {{"--report", "folder"}, "Pravel [convert] the report 'folder' is not a regular file"},
        {{"--report", "/dev/null"},
         "Pravel [convert] the report '/dev/null' is not a regular file"},
        {{"--resume", "fifo", "--report", "new.jsonl"},
         "Pravel [convert] the report 'fifo' given to --resume is not a regular file"},
        {{"--resume", "folder", "--report", "new.jsonl"},
         "Pravel [convert] the report 'folder' given to --resume is not a regular file"},
        {{"--resume", "r.jsonl", "--report", "./r.jsonl"},
         "Pravel [convert] --report and --resume name the same file './r.jsonl': the new report "
         "would replace the one being read; give it another name"},
    };
    for (const auto& c : cases) {
        const RunResult r = pravel(with({"a.fodt", "-p", "out"}, c.options), m_options);
        EXPECT_EQ(r.status, 10) << c.line << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        EXPECT_FALSE(fs::exists(m_scratch / "out")) << c.line;
        EXPECT_FALSE(fs::exists(m_scratch / "new.jsonl")) << c.line;
    }
    EXPECT_EQ(read_file(m_scratch / "a.fodt"), a_before);
}

// A device is no report: /dev/full is refused before any document, as a FIFO is.
TEST_F(ReportTest, ADeviceAsReportIsRefusedBeforeAnyDocument) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    copy_fixture("three-pages.fodt", "a.fodt");
    const RunResult r = pravel({"a.fodt", "-p", "out", "--report", "/dev/full"}, m_options);
    EXPECT_EQ(r.status, 10) << r.err;
    EXPECT_EQ(lines_of(r.err).back(),
              "Pravel [convert] the report '/dev/full' is not a regular file")
        << r.err;
    EXPECT_FALSE(fs::exists(m_scratch / "out"));
}

}  // namespace
}  // namespace pravel::test
