/*
 * Gathers rule results by name, in a set of checked rules and a map of broken ones, and hands out
 * the failures as sorted copies. Results enter through checked, failed or require; failed also
 * marks its rule checked, so every broken rule is in both containers.
 */
#include "verify/rule_report.h"

#include <algorithm>
#include <cstdlib>

namespace pravel {

namespace {

constexpr std::size_t kPlacesKept = 5;

// "6.1.7-2" as its clause and test; a name without a test number keeps 0.
void split_rule(RuleFailure& failure) {
    // The last hyphen splits the name. Without one, rfind gives npos and substr keeps the whole
    // name as the clause.
    const std::size_t dash = failure.rule.rfind('-');
    failure.clause = failure.rule.substr(0, dash);
    if (dash != std::string::npos) failure.test = std::atoi(failure.rule.c_str() + dash + 1);
}

// Clauses compare by their numbers ("6.1.10" after "6.1.9"), then by test number.
std::vector<int> clause_numbers(const std::string& clause) {
    std::vector<int> numbers;
    for (std::size_t at = 0; at < clause.size();) {
        // atoi stops at the dot, so "6.1.10" yields 6, 1, 10.
        numbers.push_back(std::atoi(clause.c_str() + at));
        const std::size_t dot = clause.find('.', at);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return numbers;
}

}  // namespace

void RuleReport::checked(std::string_view rule) { m_checked.emplace(rule); }

void RuleReport::failed(std::string_view rule, std::string_view description, std::string where) {
    checked(rule);
    RuleFailure& failure = m_failed[std::string(rule)];
    // A new map entry has an empty rule; later failures keep the first description.
    if (failure.rule.empty()) {
        failure.rule = std::string(rule);
        failure.description = std::string(description);
        split_rule(failure);
    }
    ++failure.count;
    // An empty place is counted but not stored.
    if (failure.where.size() < kPlacesKept && !where.empty()) {
        failure.where.push_back(std::move(where));
    }
}

void RuleReport::require(bool holds, std::string_view rule, std::string_view description,
                         const std::string& where) {
    if (holds) {
        checked(rule);
    } else {
        failed(rule, description, where);
    }
}

std::vector<RuleFailure> RuleReport::failures() const {
    std::vector<RuleFailure> failures;
    for (const auto& entry : m_failed) failures.push_back(entry.second);
    // The map orders names as text, with "6.1.10-1" before "6.1.2-1".
    std::sort(failures.begin(), failures.end(), [](const RuleFailure& a, const RuleFailure& b) {
        const std::vector<int> left = clause_numbers(a.clause);
        const std::vector<int> right = clause_numbers(b.clause);
        if (left != right) return left < right;
        return a.test < b.test;
    });
    return failures;
}

}  // namespace pravel
