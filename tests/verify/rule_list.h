#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "verify/verify_profile.h"

namespace pravel::test {

// The conformance test files of the public veraPDF corpus: the folder the build was configured
// with (by default ../shared/pdfa-corpus beside the checkout), unless PRAVEL_PDFA_CORPUS_DIR in
// the environment names another. A clone of the repository alone has none; its tests skip.
inline std::filesystem::path shared_pdfa_corpus() {
    const char* dir = std::getenv("PRAVEL_PDFA_CORPUS_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                                          : std::filesystem::path(PRAVEL_PDFA_CORPUS_DIR);
}

// One line of the corpus's RULES.tsv: the profile as the list names it ("PDFA-1B"), the clause
// and the rule ("6.1.2-1").
struct ListedRule {
    std::string profile;
    std::string clause;
    std::string rule;
};

// Every rule of the list; empty when the corpus (and so the list) is not there.
inline std::vector<ListedRule> listed_rules() {
    std::vector<ListedRule> rules;
    std::ifstream in(shared_pdfa_corpus() / "RULES.tsv");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string profile, clause, test;
        std::getline(fields, profile, '\t');
        std::getline(fields, clause, '\t');
        std::getline(fields, test, '\t');
        rules.push_back({profile, clause, clause + "-" + test});
    }
    return rules;
}

// "PDF/A-1b" as the list names it: "PDFA-1B".
inline std::string list_key(Profile profile) {
    std::string key = profile_title(profile);
    key.erase(key.find('/'), 1);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace pravel::test
