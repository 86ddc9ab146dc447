#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "verify/rule_groups.h"
#include "verify/rule_list.h"
#include "verify/verifier.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

using test::list_key;
using test::shared_pdfa_corpus;

// The few corpus files kept in the repository (tests/verify/pdfa/SOURCES.md).
const fs::path kKeptCorpus = fs::path(PRAVEL_SOURCE_DIR) / "tests" / "verify" / "pdfa";

// The corpus's top folders and the profile each is checked against.
const std::map<std::string, Profile> kFolders = {
    {"PDF_A-1a", Profile::pdfa1a}, {"PDF_A-1b", Profile::pdfa1b}, {"PDF_A-2a", Profile::pdfa2a},
    {"PDF_A-2b", Profile::pdfa2b}, {"PDF_A-2u", Profile::pdfa2u}, {"PDF_A-3b", Profile::pdfa3b},
    {"PDF_UA-1", Profile::pdfua1}};

// "veraPDF test suite 6-1-7-1-t01-fail-a.pdf": the clause "6.1.7.1", a file that fails it;
// the PDF/UA-1 files write the clause with dots ("7.21.3.1-t01-fail-a.pdf").
struct CorpusFile {
    fs::path path;
    Profile profile = Profile::pdfa1b;
    std::string clause;
    bool expect_pass = false;
};

std::optional<CorpusFile> corpus_file(const fs::path& path, Profile profile) {
    const std::string name = path.filename().string();
    const std::size_t pass = name.rfind("-pass-");
    const std::size_t fail = name.rfind("-fail-");
    const std::size_t verdict = pass == std::string::npos   ? fail
                                : fail == std::string::npos ? pass
                                                            : std::max(pass, fail);
    if (verdict == std::string::npos) return std::nullopt;
    const std::size_t test = name.rfind("-t", verdict);
    if (test == std::string::npos || test + 2 == verdict ||
        name.find_first_not_of("0123456789", test + 2) != verdict) {
        return std::nullopt;
    }
    const std::size_t space = name.rfind(' ', test);
    const std::size_t start = space == std::string::npos ? 0 : space + 1;
    std::string clause = name.substr(start, test - start);
    for (char& c : clause) c = c == '-' ? '.' : c;
    return CorpusFile{path, profile, clause, verdict == pass};
}

std::vector<CorpusFile> corpus_files(const fs::path& root) {
    std::vector<CorpusFile> files;
    for (const auto& [folder, profile] : kFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
            if (std::optional<CorpusFile> file = corpus_file(entry.path(), profile)) {
                files.push_back(*file);
            }
        }
    }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
    return files;
}

// The clauses the public rule sets number rules under, per profile of the list ("PDFA-2B"); empty
// when the list is not there.
const std::map<std::string, std::set<std::string>>& numbered_clauses() {
    static const std::map<std::string, std::set<std::string>> clauses = [] {
        std::map<std::string, std::set<std::string>> found;
        for (const test::ListedRule& rule : test::listed_rules()) {
            found[rule.profile].insert(rule.clause);
        }
        return found;
    }();
    return clauses;
}

// The clause a corpus file's requirement is numbered under. ISO 19005-1 requires the Info
// dictionary's agreement with the XMP in clause 6.1.5, which the public rule set numbers 6.7.3;
// where the rule set numbers no rule under a file's own clause (6.2.8.1), it numbers the
// requirement under the nearest clause above it that has rules (6.2.8).
std::string numbered_clause(Profile profile, std::string clause) {
    if (profile_part(profile) == 1 && clause == "6.1.5") return "6.7.3";
    const auto listed = numbered_clauses().find(list_key(profile));
    if (listed == numbered_clauses().end()) return clause;
    while (listed->second.count(clause) == 0 && clause.find('.') != std::string::npos) {
        bool below = false;
        for (const std::string& numbered : listed->second) {
            below = below || numbered.rfind(clause + ".", 0) == 0;
        }
        if (below) break;
        clause.erase(clause.rfind('.'));
    }
    return clause;
}

// ISO 19005-1's clause 6.7.2 requires the predefined schemas and their value types; the public
// rule set numbers those two rules 6.7.9-2 and 6.7.9-3. ISO 14289-1's 7.18.7 requires a file
// attachment annotation's file to conform to 7.11, whose rule the rule set numbers 7.11-1.
// `named` is the clause of the file's name, `clause` the one it is numbered under.
bool is_numbered_elsewhere(Profile profile, const std::string& clause, const std::string& rule,
                           const std::string& named) {
    if (profile == Profile::pdfua1) return named == "7.18.7" && rule == "7.11-1";
    return profile_part(profile) == 1 && clause == "6.7.2" &&
           (rule == "6.7.9-2" || rule == "6.7.9-3");
}

// A failed rule of `clause` or of a clause below it.
bool fails_clause(const Verdict& verdict, const std::string& named) {
    const std::string clause = numbered_clause(verdict.profile, named);
    for (const RuleFailure& failure : verdict.failed) {
        if (failure.clause == clause || failure.clause.rfind(clause + ".", 0) == 0) return true;
        if (is_numbered_elsewhere(verdict.profile, clause, failure.rule, named)) return true;
    }
    return false;
}

struct Tally {
    std::size_t pass_files = 0, passed = 0, fail_files = 0, caught = 0;
    void add(const Tally& other) {
        pass_files += other.pass_files;
        passed += other.passed;
        fail_files += other.fail_files;
        caught += other.caught;
    }
};

// Clauses in the standards' order: 6.1.2 before 6.1.10.
struct ClauseOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        return numbers(a) < numbers(b);
    }
    static std::vector<int> numbers(const std::string& clause) {
        std::vector<int> numbers;
        std::istringstream parts(clause);
        for (std::string part; std::getline(parts, part, '.');) numbers.push_back(std::stoi(part));
        return numbers;
    }
};

struct Measurement {
    // per profile, per clause
    std::map<std::string, std::map<std::string, Tally, ClauseOrder>> clauses;
    std::vector<std::string> false_failures;
    std::vector<std::string> misses;
};

std::string rules_of(const Verdict& verdict) {
    std::string rules;
    for (const RuleFailure& failure : verdict.failed) rules += " " + failure.rule;
    return rules.empty() ? " none" : rules;
}

Measurement measure(const std::vector<CorpusFile>& files) {
    Measurement measurement;
    std::mutex mutex;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < files.size(); index = next++) {
            const CorpusFile& file = files[index];
            Tally tally;
            std::string note;
            try {
                const CheckedPdf pdf(file.path);
                const Verdict verdict = verify_pdf(pdf, file.profile);
                tally.pass_files = file.expect_pass ? 1 : 0;
                tally.passed = file.expect_pass && verdict.compliant ? 1 : 0;
                tally.fail_files = file.expect_pass ? 0 : 1;
                tally.caught = !file.expect_pass && fails_clause(verdict, file.clause) ? 1 : 0;
                note = rules_of(verdict);
            } catch (const std::exception& error) {
                tally.pass_files = file.expect_pass ? 1 : 0;
                tally.fail_files = file.expect_pass ? 0 : 1;
                note = std::string(" unreadable: ") + error.what();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            measurement.clauses[profile_title(file.profile)][file.clause].add(tally);
            const std::string line = file.path.filename().string() + ":" + note;
            if (tally.pass_files != tally.passed) measurement.false_failures.push_back(line);
            if (tally.fail_files != tally.caught) measurement.misses.push_back(line);
        }
    };
    std::vector<std::thread> threads;
    const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < jobs; ++i) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
    return measurement;
}

std::string percent(std::size_t part, std::size_t whole) {
    if (whole == 0) return "-";
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << 100.0 * part / whole << " %";
    return text.str();
}

// The agreement as a Markdown table, per profile and per clause (README keeps it).
std::string agreement_table(const Measurement& measurement) {
    std::ostringstream table;
    table << "| profile | clause | pass files passed | fail files failed in their clause |\n"
          << "|---|---|---|---|\n";
    for (const auto& [profile, clauses] : measurement.clauses) {
        Tally total;
        for (const auto& [clause, tally] : clauses) {
            total.add(tally);
            table << "| " << profile << " | " << clause << " | " << tally.passed << "/"
                  << tally.pass_files << " | " << tally.caught << "/" << tally.fail_files << " |\n";
        }
        table << "| " << profile << " | all | " << total.passed << "/" << total.pass_files << " | "
              << total.caught << "/" << total.fail_files << " ("
              << percent(total.caught, total.fail_files) << ") |\n";
    }
    return table.str();
}

TEST(PdfaCorpusTest, NoPassFileOfTheSharedCorpusFails) {
    const fs::path root = shared_pdfa_corpus();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no PDF/A corpus at " << root;
    const Measurement measurement = measure(corpus_files(root));
    std::cout << agreement_table(measurement);
    for (const std::string& miss : measurement.misses) std::cout << "missed: " << miss << "\n";
    std::string false_failures;
    for (const std::string& line : measurement.false_failures) false_failures += line + "\n";
    EXPECT_TRUE(measurement.false_failures.empty()) << "pass files that fail:\n" << false_failures;
}

// The files kept in the repository are of the clauses whose rules are all written: each
// pass file passes and each fail file fails a rule of its clause.
TEST(PdfaCorpusTest, KeptFilesAgreeWithTheirNames) {
    const std::vector<CorpusFile> files = corpus_files(kKeptCorpus);
    ASSERT_FALSE(files.empty()) << "no corpus files in " << kKeptCorpus;
    const Measurement measurement = measure(files);
    std::string disagreements;
    for (const std::string& line : measurement.false_failures) disagreements += line + "\n";
    for (const std::string& line : measurement.misses) disagreements += line + "\n";
    EXPECT_TRUE(disagreements.empty()) << disagreements;
}

// The rules of clause 6.1 (and PDF/UA-1's file-level ones) that the public rule sets list for a
// profile are the ones the structure group names, no more and no fewer.
TEST(PdfaCorpusTest, StructureRulesAreTheListedOnes) {
    const std::vector<test::ListedRule> rules = test::listed_rules();
    if (rules.empty()) GTEST_SKIP() << "no rule list in " << shared_pdfa_corpus();
    std::map<std::string, std::set<std::string>> listed;  // "PDFA-1B" -> rules
    for (const auto& [profile, clause, rule] : rules) {
        const bool structure = clause.rfind("6.1.", 0) == 0 || clause == "6.1" ||
                               (profile == "PDFUA-1" && clause == "7.16");
        if (structure) listed[profile].insert(rule);
    }
    for (Profile profile : kProfiles) {
        const std::string key = list_key(profile);
        const CheckedPdf pdf(kKeptCorpus / "PDF_A-1b" / "6.1 File structure" / "6.1.2 File header" /
                             "veraPDF test suite 6-1-2-t02-pass-a.pdf");
        RuleReport report(profile);
        check_file_structure(pdf, report);
        EXPECT_EQ(report.checked_rules(), listed[key]) << key;
    }
}

}  // namespace
}  // namespace pravel
