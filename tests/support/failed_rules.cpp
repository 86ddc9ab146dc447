/*
 * Verifies one PDF against each profile it claims and merges the broken rules into one sorted set,
 * where a failure repeated under a second profile appears once.
 */
#include "support/failed_rules.h"

#include "verify/checked_pdf.h"
#include "verify/verifier.h"

namespace pravel::test {

std::set<std::string> failed_rules(const std::filesystem::path& pdf) {
    const CheckedPdf checked(pdf);
    std::set<std::string> failed;
    for (const Profile profile : claimed_profiles(checked)) {
        for (const RuleFailure& failure : verify_pdf(checked, profile).failed) {
            failed.insert(failure.rule + " " + failure.description);
        }
    }
    return failed;
}

}  // namespace pravel::test
