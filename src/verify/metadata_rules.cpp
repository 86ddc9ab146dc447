#include "verify/rule_groups.h"

namespace pravel {

void check_metadata(const CheckedPdf& /*pdf*/, RuleReport& /*report*/) {}

}  // namespace pravel
