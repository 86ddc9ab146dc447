#include "verify/rule_groups.h"

namespace pravel {

void check_fonts(const CheckedPdf& /*pdf*/, RuleReport& /*report*/) {}

}  // namespace pravel
