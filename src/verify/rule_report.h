#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "verify/verify_profile.h"

namespace pravel {

// One rule a file broke, as a verdict gives it: the rule's name is the clause of the standard and
// the number of the test within it ("6.1.7-2"), as the public veraPDF rule sets number them.
struct RuleFailure {
    std::string rule;         // "6.1.7-2"
    std::string clause;       // "6.1.7"
    int test = 0;             // 2
    std::string description;  // what the rule requires, in this program's words
    std::size_t count = 0;    // how many times the file broke it
    // What was found and where ("object 12 0: /Filter /LZWDecode", "page 3: ..."), the first
    // few of `count`.
    std::vector<std::string> where;
};

// What the rule groups find in one file for one profile. A group names every rule it decided
// (checked) and each failure it found (failed); a failed rule counts as checked.
class RuleReport {
  public:
    explicit RuleReport(Profile profile) : m_profile(profile) {}

    [[nodiscard]] Profile profile() const { return m_profile; }

    // `rule` ("6.1.2-1") was checked on this file.
    void checked(std::string_view rule);

    // `rule` was broken once more: `description` says what the rule requires (the same text for
    // every failure of a rule), `where` what was found and where. Only the first few places
    // are kept; every failure counts.
    void failed(std::string_view rule, std::string_view description, std::string where);

    // Checks `holds` for `rule`: checked when it holds, failed with `where` when not.
    void require(bool holds, std::string_view rule, std::string_view description,
                 const std::string& where);

    [[nodiscard]] std::size_t checked_count() const { return m_checked.size(); }
    // The names of the rules checked, failed ones included.
    [[nodiscard]] const std::set<std::string>& checked_rules() const { return m_checked; }

    // The failures, ordered by clause and test number.
    [[nodiscard]] std::vector<RuleFailure> failures() const;

  private:
    Profile m_profile;
    std::set<std::string> m_checked;
    std::map<std::string, RuleFailure> m_failed;
};

}  // namespace pravel
