#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "verify/rule_groups.h"
#include "verify/rule_list.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

using test::list_key;
using test::shared_pdfa_corpus;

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
    const std::vector<test::ListedRule> rules = test::listed_rules();
    if (rules.empty()) GTEST_SKIP() << "no rule list in " << shared_pdfa_corpus();
    std::map<std::string, std::set<std::string>> listed;
    for (const test::ListedRule& rule : rules) listed[rule.profile].insert(rule.rule);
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
