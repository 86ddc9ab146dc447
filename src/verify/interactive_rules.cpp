#include "verify/rule_groups.h"

namespace pravel {

void check_interactive(const CheckedPdf& /*pdf*/, RuleReport& /*report*/) {}

}  // namespace pravel
