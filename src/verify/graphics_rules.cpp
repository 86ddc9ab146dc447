#include "verify/rule_groups.h"

namespace pravel {

void check_graphics(const CheckedPdf& /*pdf*/, RuleReport& /*report*/) {}

}  // namespace pravel
