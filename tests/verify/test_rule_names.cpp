#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "verify/rule_groups.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

fs::path shared_pdfa_corpus() {
    const char* dir = std::getenv("PRAVEL_PDFA_CORPUS_DIR");
    return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(PRAVEL_PDFA_CORPUS_DIR);
}

// "PDF/A-2b" as the rule list names it: "PDFA-2B".
std::string list_key(Profile profile) {
    std::string key = profile_title(profile);
    key.erase(key.find('/'), 1);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// The folder whose files exercise a profile's graphics and fonts; parts 2 and 3 share rules.
const char* folder_of(Profile profile) {
    switch (profile) {
        case Profile::pdfa1a:
            return "PDF_A-1a";
        case Profile::pdfa1b:
            return "PDF_A-1b";
        case Profile::pdfa2a:
        case Profile::pdfa3a:
            return "PDF_A-2a";
        case Profile::pdfa2u:
        case Profile::pdfa3u:
            return "PDF_A-2u";
        case Profile::pdfua1:
            return "PDF_UA-1";
        default:
            return "PDF_A-2b";
    }
}

// Every rule name the graphics and font groups give on a profile's corpus files is one the
// public rule list has for that profile: a rule named under another part's number, or under a
// level that lacks it, would be looked up in vain.
TEST(RuleNamesTest, GraphicsAndFontRulesAreListedForTheirProfile) {
    const fs::path list = shared_pdfa_corpus() / "RULES.tsv";
    std::ifstream in(list);
    if (!in) GTEST_SKIP() << "no rule list at " << list;
    std::map<std::string, std::set<std::string>> listed;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string profile, clause, test;
        std::getline(fields, profile, '\t');
        std::getline(fields, clause, '\t');
        std::getline(fields, test, '\t');
        listed[profile].insert(clause + "-" + test);
    }
    for (Profile profile : kProfiles) {
        std::set<std::string> named;
        for (const auto& entry :
             fs::recursive_directory_iterator(shared_pdfa_corpus() / folder_of(profile))) {
            if (entry.path().extension() != ".pdf") continue;
            try {
                const CheckedPdf pdf(entry.path());
                RuleReport report(profile);
                check_graphics(pdf, report);
                check_fonts(pdf, report);
                named.insert(report.checked_rules().begin(), report.checked_rules().end());
            } catch (const std::exception&) {
                // A file qpdf cannot open names no rule of these groups.
            }
        }
        EXPECT_FALSE(named.empty()) << list_key(profile);
        for (const std::string& rule : named) {
            EXPECT_EQ(listed[list_key(profile)].count(rule), 1u)
                << list_key(profile) << " " << rule;
        }
    }
}

}  // namespace
}  // namespace pravel
