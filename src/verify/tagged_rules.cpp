#include "verify/rule_groups.h"

namespace pravel {

void check_logical_structure(const CheckedPdf& /*pdf*/, RuleReport& /*report*/) {}

}  // namespace pravel
