#pragma once

#include <string>

#include "verify/rule_report.h"
#include "verify/verify_profile.h"

namespace pravel {

// The name a requirement has in `profile`'s rule set: the three rule sets number the same
// requirement differently (ISO 19005-1; ISO 19005-2 and -3 alike; ISO 14289-1). nullptr when
// the profile has no such rule.
[[nodiscard]] inline const char* rule_choice(Profile profile, const char* part_one,
                                             const char* parts_two_three, const char* universal) {
    if (is_pdfua(profile)) return universal;
    return profile_part(profile) == 1 ? part_one : parts_two_three;
}

// Records `holds` for `rule` in `report`; a rule the profile lacks (nullptr) is left out.
inline void judge(RuleReport& report, const char* rule, bool holds, const char* description,
                  const std::string& where) {
    if (rule != nullptr) report.require(holds, rule, description, where);
}

}  // namespace pravel
